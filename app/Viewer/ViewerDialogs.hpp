#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <memory>

#include "app/core/Viewer/SendChoice.hpp"

class QWidget;

namespace app {

class ViewerWindowController;

// The dialogs a viewer window opens for its commands, each window-modal on
// the window and opened with open(), so the event loop (and every other
// window) runs on while one is up: the question before the remote computer
// is locked, and the chooser of files or a folder to send (Qt's own chooser,
// not the desktop's, so it stays modal to this window alone).
//
// Their answers go to the core (LockConfirmation, SendChoice), which acts
// only while the window's controller is open. endAll() cancels them when the
// session ends or the window closes; a cancelled dialog does nothing. Owned
// by the window (a child QObject); main thread only.
class ViewerDialogs final : public QObject
{
    Q_OBJECT

public:
    // `focusAfter` takes the keyboard again once a chooser ends (the picture).
    ViewerDialogs(QWidget& window, std::weak_ptr<ViewerWindowController> controller,
                  QWidget* focusAfter);

    // Asks before locking; Cancel is the default button, Return and Escape
    // answer it.
    void confirmLock();
    // The chooser; nothing while another dialog is up on the window.
    void chooseAndSend(SendChoice::Kind kind);
    // Cancels the dialogs opened here.
    void endAll();

    // A window-modal dialog (these or any other) is up on the window.
    bool dialogUp() const;
    QMessageBox* lockQuestion() const { return m_lock; }
    QFileDialog* chooser() const { return m_chooser; }

private:
    QWidget& m_window;
    const std::weak_ptr<ViewerWindowController> m_controller;
    QPointer<QWidget> m_focusAfter;
    QPointer<QMessageBox> m_lock;
    QPointer<QFileDialog> m_chooser;
};

}  // namespace app
