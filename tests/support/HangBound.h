#pragma once
// How long a test waits for what comes soon on any machine, however busy (a window shown,
// a timer's work done), before it counts as never coming: a bound for a hang, never for
// speed. Qt's own waits stop at 5 s unless told otherwise, which a loaded machine can pass.
inline constexpr int kTestHangMs = 60000;
