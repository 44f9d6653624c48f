#pragma once
#include "platform/gui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

// The program's own message boxes, each in its modal loop as a user sees it, answered as a
// hand answers them: once the answer's condition holds, its button is pressed, held while
// events run, and released. Records the text of every box that opened, in order, and how
// many were open at once. Each box takes the first answer queued for a text it starts
// with; a box without one gets its default button at once. A box whose condition does not
// come within kDeadlineMs is answered all the same, and the test fails. Installed for its
// lifetime (MessageBoxRecorder is the variant without boxes).
class MessageBoxClicker
{
public:
    using When = std::function<bool()>;
    static constexpr int kWatchMs = 10;
    static constexpr int kHoldMs = 80;
    static constexpr int kDeadlineMs = 30000;

    MessageBoxClicker()
    {
        m_previous = Platform::SetMessageBoxService(nullptr);
        QObject::connect(&m_watch, &QTimer::timeout, [this] { Watch(); });
        m_watch.start(kWatchMs);
    }
    ~MessageBoxClicker()
    {
        m_watch.stop();
        Platform::SetMessageBoxService(m_previous);
    }
    MessageBoxClicker(const MessageBoxClicker&) = delete;
    MessageBoxClicker& operator=(const MessageBoxClicker&) = delete;

    // The next box that opens with a text that starts with `text` is answered with this
    // button, once `when` holds (at once without a condition).
    void Answer(const QString& text, QMessageBox::StandardButton button, When when = {})
    {
        m_answers.push_back({text, button, std::move(when)});
    }

    // Forgets the answers no box took yet (a box open keeps the one it took).
    void DropAnswers() { m_answers.clear(); }

    // Looks at the boxes now, as the watch's timer does (a box that went is noted).
    void Update() { Watch(); }

    QStringList texts;
    // The texts of boxes that went without being answered (the program closed them), in
    // the order they went.
    QStringList withdrawn;
    int mostOpenAtOnce = 0;

private:
    struct Queued
    {
        QString text;
        QMessageBox::StandardButton button;
        When when;
    };

    void Watch()
    {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
        {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            ++open;
            // A box gone leaves a null pointer behind, so a new box at its address is new.
            if (std::none_of(m_seen.begin(), m_seen.end(), [box](const auto& seen) { return seen == box; }))
            {
                m_seen.push_back(box);
                // As the user reads it: without the break opportunities a long run gets.
                const QString text = QString(box->text()).remove(QChar(0x200B));
                texts << text;
                const auto queued = std::find_if(m_answers.begin(), m_answers.end(),
                                                 [&text](const Queued& q) { return text.startsWith(q.text); });
                if (queued == m_answers.end())
                {
                    m_answerFor.push_back(Queued{QString(), QMessageBox::NoButton, {}});
                }
                else
                {
                    m_answerFor.push_back(*queued);
                    m_answers.erase(queued);
                }
                m_opened.push_back(QElapsedTimer());
                m_opened.back().start();
                m_shownTexts.push_back(text);
                m_clicked.push_back(false);
                m_ended.push_back(false);
            }
        }
        for (size_t i = 0; i < m_seen.size(); ++i)
        {
            if (m_ended[i] || (m_seen[i] && m_seen[i]->isVisible()))
                continue;
            m_ended[i] = true;
            if (!m_clicked[i])
                withdrawn << m_shownTexts[i];
        }
        mostOpenAtOnce = std::max(mostOpenAtOnce, open);
        if (m_pressed)
        {
            if (m_held.elapsed() >= kHoldMs)
            {
                QPointer<QAbstractButton> button = m_pressed;
                m_pressed = nullptr;
                // A box that went while the button was held went without the click.
                if (m_seen[m_pressedBox] && m_seen[m_pressedBox]->isVisible())
                    m_clicked[m_pressedBox] = true;
                // Releasing it ends the box's loop, and this call returns through it.
                if (button)
                    QTest::mouseRelease(button, Qt::LeftButton);
            }
            return;
        }
        // The box on top is the last one that opened and is still there.
        for (size_t i = m_seen.size(); i-- > 0;)
        {
            QMessageBox* box = m_seen[i];
            if (!box || !box->isVisible())
                continue;
            const Queued& answer = m_answerFor[i];
            const bool late = m_opened[i].elapsed() > kDeadlineMs;
            if (answer.when && !answer.when() && !late)
                return;
            if (late)
                ADD_FAILURE() << "the box waited in vain for its answer: " << box->text().toStdString();
            QAbstractButton* button = answer.button != QMessageBox::NoButton
                                          ? box->button(answer.button)
                                          : static_cast<QAbstractButton*>(box->defaultButton());
            if (!button)
                button = box->buttons().value(0);
            if (!button)
                return;
            m_pressed = button;
            m_pressedBox = i;
            m_held.start();
            QTest::mousePress(button, Qt::LeftButton);
            return;
        }
    }

    QTimer m_watch;
    std::deque<Queued> m_answers;
    std::vector<QPointer<QMessageBox>> m_seen;
    std::vector<Queued> m_answerFor;
    std::vector<QElapsedTimer> m_opened;
    std::vector<QString> m_shownTexts;
    std::vector<bool> m_clicked;
    std::vector<bool> m_ended;
    QPointer<QAbstractButton> m_pressed;
    size_t m_pressedBox = 0;
    QElapsedTimer m_held;
    Platform::MessageBoxService* m_previous = nullptr;
};
