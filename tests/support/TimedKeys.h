#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>

#include <vector>

// Types text into a widget as a person's key presses and releases, each stamped with the time
// the window system would give it: the first at `start` ms, each next one the next of `gaps`
// ms later (the gaps taken in turn). A widget that times keys by their events sees exactly
// these gaps, however long the test machine takes between two of them. Returns the time of
// the last key.
inline quint64 TypeTimed(QWidget* widget, const QString& text, quint64 start, const std::vector<int>& gaps)
{
    quint64 at = start;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (i > 0)
            at += quint64(gaps[size_t(i - 1) % gaps.size()]);
        const QChar c = text.at(i);
        const int key = c.toLatin1() ? int(QTest::asciiToKey(c.toUpper().toLatin1())) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        press.setTimestamp(at);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        release.setTimestamp(at);
        QApplication::sendEvent(widget, &release);
    }
    return at;
}
