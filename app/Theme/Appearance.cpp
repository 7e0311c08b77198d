#include "app/Theme/Appearance.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace app {
namespace {

// Fusion with the application's hover-hint delay.
class AppStyle final : public QProxyStyle
{
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return Appearance::kToolTipDelayMs;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

std::optional<bool>& desktopDark()
{
    static std::optional<bool> value;
    return value;
}

}  // namespace

void Appearance::apply(std::optional<bool> dark)
{
    if (!desktopDark()) {
        desktopDark() = isDark(QGuiApplication::palette());
    }
    if (dynamic_cast<AppStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new AppStyle);
    }
    const Palette palette{dark.value_or(desktopIsDark())};
    QApplication::setPalette(qtPalette(palette));
    QApplication::setFont(font(theme::kBody));
}

bool Appearance::desktopIsDark()
{
    return desktopDark().value_or(isDark(QGuiApplication::palette()));
}

Palette Appearance::paletteOf(const QWidget& widget) { return Palette{isDark(widget.palette())}; }

QColor Appearance::color(const RGB& rgb, double opacity)
{
    return QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g),
                            static_cast<float>(rgb.b), static_cast<float>(opacity));
}

QFont Appearance::font(const FontSpec& spec)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(spec.pixelSize);
    font.setWeight(spec.weight == FontWeight::semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QPalette Appearance::qtPalette(const Palette& palette)
{
    const QColor background = color(palette.background());
    const QColor surface = color(palette.surface());
    const QColor line = color(palette.line());
    const QColor text = color(palette.text());
    const QColor secondary = color(palette.secondaryText());
    const QColor accent = color(theme::kAccent);

    QPalette qt;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? secondary : text;
        qt.setColor(group, QPalette::Window, background);
        qt.setColor(group, QPalette::WindowText, ink);
        qt.setColor(group, QPalette::Base, surface);
        qt.setColor(group, QPalette::AlternateBase, background);
        qt.setColor(group, QPalette::Text, ink);
        qt.setColor(group, QPalette::PlaceholderText, secondary);
        qt.setColor(group, QPalette::Button, surface);
        qt.setColor(group, QPalette::ButtonText, ink);
        qt.setColor(group, QPalette::BrightText, color(RGB::white));
        qt.setColor(group, QPalette::ToolTipBase, surface);
        qt.setColor(group, QPalette::ToolTipText, text);
        // The bevels Fusion draws: from the surface through the lines to the
        // shadow.
        qt.setColor(group, QPalette::Light, surface);
        qt.setColor(group, QPalette::Midlight,
                    color(palette.surface().mixedToward(palette.line(), 0.5)));
        qt.setColor(group, QPalette::Mid, line);
        qt.setColor(group, QPalette::Dark, color(palette.line().mixedToward(palette.text(), 0.25)));
        qt.setColor(group, QPalette::Shadow, color(RGB::black));
        qt.setColor(group, QPalette::Highlight, disabled ? line : accent);
        qt.setColor(group, QPalette::HighlightedText, disabled ? secondary : color(RGB::white));
        qt.setColor(group, QPalette::Link, accent);
        qt.setColor(group, QPalette::LinkVisited, accent);
    }
    return qt;
}

}  // namespace app
