// A window with every shared control, light and dark side by side, to look
// at them as a person sees them (hover, press, focus and hints included).
// Not a test: run it under a display and take a picture.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Theme/Appearance.hpp"
#include "app/Theme/Card.hpp"
#include "app/Theme/CoffeeButton.hpp"
#include "app/Theme/ComputerGlyph.hpp"
#include "app/Theme/DialogLayout.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/Hints/Hints.hpp"

namespace app {
namespace {

// Builds one button for the gallery: compact buttons get no minimum width and the others 88, so
// button("Off", true, false, false) is a full-width accent button shown disabled.
FluentButton* button(const char* text, bool accent, bool compact = false, bool enabled = true)
{
    auto* b = new FluentButton(QString::fromUtf8(text));
    b->setAccent(accent);
    b->setCompact(compact);
    b->setMinWidth(compact ? 0 : 88);
    b->setEnabled(enabled);
    return b;
}

// Builds one column of every control in the light or dark palette. The panel fills its own
// background from that palette, so each half shows its own colours whatever the window around it
// uses. The panel comes back without a parent until the caller puts it in a layout.
QWidget* column(bool dark)
{
    auto* panel = new QWidget;
    panel->setObjectName(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    panel->setPalette(Appearance::qtPalette(Palette{dark}));
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(10);

    layout->addWidget(new SectionTitle(QStringLiteral("Buttons")));
    auto* row = new QHBoxLayout;
    row->addWidget(button("Cancel", false));
    auto* connect = button("Connect", true);
    // Puts a hint on this button so the gallery also shows a control that carries one.
    HintSwitch::setHint(*connect, hints::main::kConnect);
    row->addWidget(connect);
    // Two disabled buttons, plain and accent, so both disabled looks sit side by side.
    row->addWidget(button("Off", false, false, false));
    row->addWidget(button("Off", true, false, false));
    row->addStretch();
    layout->addLayout(row);
    row = new QHBoxLayout;
    // Compact buttons in a second row, with the coffee button beside them for comparison.
    row->addWidget(button("Fit", false, true));
    row->addWidget(button("Keys", false, true));
    row->addWidget(button("Refresh", true, true));
    row->addWidget(new CoffeeButton(QStringLiteral("Buy me a coffee")));
    row->addStretch();
    layout->addLayout(row);

    layout->addWidget(new SectionTitle(QStringLiteral("Options")));
    // Checked and unchecked boxes, each also shown disabled, cover all four mixes of checked and
    // enabled.
    auto* on = new FluentCheckbox(QStringLiteral("Share copied text"));
    on->setChecked(true);
    layout->addWidget(on);
    layout->addWidget(new FluentCheckbox(QStringLiteral("Smooth the picture")));
    auto* disabledOn = new FluentCheckbox(QStringLiteral("Disabled, on"));
    disabledOn->setChecked(true);
    disabledOn->setEnabled(false);
    layout->addWidget(disabledOn);
    auto* disabledOff = new FluentCheckbox(QStringLiteral("Disabled, off"));
    disabledOff->setEnabled(false);
    layout->addWidget(disabledOff);
    // A checkbox whose label is hint text gives a longer label to look at.
    layout->addWidget(new FluentCheckbox(toQString(hints::options::kCommandSendsControl)));

    layout->addWidget(new SectionTitle(QStringLiteral("Fields")));
    // Left empty so its placeholder text shows.
    auto* empty =
        new FluentTextField(QStringLiteral("Address"), QStringLiteral("IP address or name"));
    layout->addWidget(empty);
    auto* filled = new FluentTextField(QStringLiteral("Name"), QString());
    filled->setText(QStringLiteral("Studio Mac"));
    filled->setFieldWidth(200);
    // A secure field given text, to see how that content is drawn.
    auto* secure = new FluentTextField(QStringLiteral("Password"), QStringLiteral("Password"));
    secure->setSecure(true);
    secure->setText(QStringLiteral("secret"));
    row = new QHBoxLayout;
    row->addWidget(filled);
    row->addWidget(secure);
    layout->addLayout(row);

    layout->addWidget(new SectionTitle(QStringLiteral("Card and computers")));
    auto* card = new Card(8);
    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(12, 8, 12, 8);
    // Four computers covering every mix of active and pinned.
    const struct
    {
        const char* name;
        bool active;
        bool pinned;
    } computers[] = {{"Office PC", true, false},
                     {"Laptop (pinned)", true, true},
                     {"Media box, asleep", false, false},
                     {"Old server (pinned)", false, true}};
    // Grid row counter: each computer puts its glyph in column 0 and its name in column 1 of that
    // row.
    int line = 0;
    for (const auto& computer : computers) {
        grid->addWidget(new ComputerGlyph(28, computer.active, computer.pinned), line, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(computer.name)), line, 1);
        ++line;
    }
    card->setContent(rows);
    layout->addWidget(card);

    layout->addWidget(new SectionTitle(QStringLiteral("Dialog")));
    auto* dialog = new DialogLayout;
    dialog->addContent(new QLabel(QStringLiteral("Connect to Address")));
    auto* field =
        new FluentTextField(QStringLiteral("Address"), QStringLiteral("IP address or name"));
    field->setFieldWidth(320);
    dialog->addContent(field);
    dialog->addButton(button("Cancel", false));
    dialog->addButton(button("Connect", true), true);
    auto* frame = new Card(3);
    frame->setContent(dialog);
    // Left alignment keeps the dialog frame at its own width instead of stretching it across the
    // column.
    layout->addWidget(frame, 0, Qt::AlignLeft);
    // The stretch takes the spare height, so the sections stay at the top.
    layout->addStretch();
    return panel;
}

}  // namespace
}  // namespace app

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    app::Appearance::apply(false);
    app::HintSwitch::install(true);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Control gallery"));
    // No margins or spacing, so the two panels meet edge to edge and their backgrounds fill the
    // whole window.
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Light panel on the left, dark on the right; the layout gives each panel to the window, which
    // frees them with it.
    layout->addWidget(app::column(false));
    layout->addWidget(app::column(true));
    window.show();
    return QApplication::exec();
}
