#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Util/Subscription.hpp"

namespace app {

class MainModel;

// The main window's model as the widgets follow it: each group of observed
// fields becomes one Qt signal, emitted on the main thread right after the
// change. The widgets read the values from the model itself.
class MainModelSignals final : public QObject
{
    Q_OBJECT

public:
    explicit MainModelSignals(std::shared_ptr<MainModel> model, QObject* parent = nullptr);

    const std::shared_ptr<MainModel>& model() const { return m_model; }

signals:
    // The rows may differ: peers, stored host data, remembered sign-ins,
    // the computers being woken or their resolved manual addresses.
    void rowsChanged();
    void selectionChanged();
    // The status line, the look-again text, the Tailscale tip or the text of
    // an empty list.
    void statusChanged();
    void alertChanged();
    // A sheet or a sign-in question came or went.
    void sheetsChanged();

private:
    const std::shared_ptr<MainModel> m_model;
    std::vector<kit::Subscription> m_subscriptions;
};

// The identifiers (object names) of the key window and of the windows it is
// a dialog of, up the chain; empty when no window of the program is active.
std::vector<std::optional<std::string>> keyWindowChain();

// Whether viewers can capture the system shortcuts here: a keyboard grab
// needs an X11 session.
bool shortcutsCapturable();

}  // namespace app
