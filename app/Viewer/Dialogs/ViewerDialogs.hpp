#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Viewer/Window/SendChoice.hpp"

class QWidget;

namespace app {

class ViewerWindowController;

// The dialogs and message boxes of a viewer window, each window-modal on the
// window and opened with open(), so the event loop (and every other window)
// runs on while one is up: for its commands, which their actions open
// directly (ViewerActions), the question before the remote computer is
// locked and the chooser of files or a folder to send (Qt's own chooser, not
// the desktop's, so it stays modal to this window alone); for its
// controller, the disconnected message and the explanation of why Send
// shortcuts cannot work here. Every dialog of the window is opened here.
//
// A dialog gives the keyboard back, as it ends, to the control it was opened
// from, while the keyboard can still reach that control (the toolbar's, while
// the window's keys stay here: View only, reconnecting); else to the
// picture, whose keys go to the remote computer.
//
// The commands' answers go to the core (LockConfirmation, SendChoice), which
// acts only while the window's controller is open. endAll() cancels every
// dialog opened here when the session ends or the window closes; a
// cancelled command dialog does nothing. The disconnected message's ending
// goes to the controller (disconnectedMessageEnded), which closes the
// window. Owned by the window (a child QObject); main thread only.
class ViewerDialogs final : public QObject
{
    Q_OBJECT

public:
    // `picture` takes the keyboard again once a dialog ends where the
    // control it was opened from cannot.
    ViewerDialogs(QWidget& window, std::weak_ptr<ViewerWindowController> controller,
                  QWidget* picture);

    // Asks before locking; Cancel is the default button, Return and Escape
    // answer it.
    void confirmLock();
    // The chooser; nothing while another dialog is up on the window.
    void chooseAndSend(SendChoice::Kind kind);
    // Cancels every dialog opened here that is still up.
    void endAll();

    // The message "<title>" with the host's `reason` as plain text, and OK.
    void showDisconnected(const std::string& title, const std::string& reason);
    // Says why Send shortcuts cannot work here; once while it is up.
    void explainShortcutCapture();

    // A dialog opened here is up on the window (the window asks this for
    // whether it takes keys).
    bool dialogUp() const;
    QMessageBox* lockQuestion() const { return m_lock; }
    QFileDialog* chooser() const { return m_chooser; }
    QMessageBox* disconnectedMessage() const { return m_message; }
    QMessageBox* captureExplanation() const { return m_explanation; }

private:
    // Opens `dialog` window-modal and keeps it for endAll(); the keyboard
    // goes back to where it was once it ends.
    void openTracked(QDialog* dialog);
    void giveFocusBack(QWidget* opener);

    QWidget& m_window;
    const std::weak_ptr<ViewerWindowController> m_controller;
    QPointer<QWidget> m_picture;
    QPointer<QMessageBox> m_lock;
    QPointer<QFileDialog> m_chooser;
    QPointer<QMessageBox> m_message;
    QPointer<QMessageBox> m_explanation;
    std::vector<QPointer<QDialog>> m_opened;
};

}  // namespace app
