#pragma once
// The environment variable that runs vesk_save_driver as another user: its value is the
// user id, which the program takes on first thing (it must be started by root).
namespace SaveDriverUser
{
inline constexpr const char* kVariable = "VESK_SAVE_DRIVER_UID";
}
