#pragma once
// Answers the modal windows a test provokes: every QMessageBox is recorded
// and closed with the chosen button; other modal dialogs go to onDialog.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

class ModalWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
    };

    explicit ModalWatcher(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
        m_timer.start(5);
    }

    QList<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Called once per other modal dialog; it must close the dialog.
    std::function<void(QWidget *)> onDialog;

    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out << b.text;
        return out;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        for (const auto &seen : m_seen)
            if (seen == w)
                return;
        m_seen.append(w);
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes.append({box->windowTitle(), box->text()});
            QAbstractButton *button = box->button(answer);
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            // Clicked from the event loop, not from inside this poll.
            QPointer<QAbstractButton> b(button);
            QTimer::singleShot(0, w, [b] { if (b) b->click(); });
        } else if (onDialog) {
            QPointer<QWidget> d(w);
            QTimer::singleShot(0, w, [this, d] { if (d) onDialog(d); });
        }
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};
