#include "app/Theme/Appearance.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace app {
namespace {

constexpr qreal kScrollHandleRadius = 3;

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

// Lends the application's palette to a style option that carries the same
// colours under another identity, for one drawing call. Fusion keeps the
// pictures of the controls it draws (picker boxes, buttons) in Qt's pixmap
// cache under keys that hold the palette's cache key, and with an application
// palette set Qt gives every widget a palette of its own identity. Every
// window made (each viewer, each message) would leave pictures that no later
// window finds, until the cache holds its 10 MB: about 116 kB a viewer. With
// the application's palette, the windows share them; the test
// KeptAfterClose.WindowsMadeOneAfterAnotherShareTheStylesPictures measures
// it, and fails when a Qt upgrade keys its pictures some other way.
// The const_cast assumes what Qt's widgets and styles do: the option is the
// caller's own object, made on its stack for this one drawing call and
// const only in the style's signature, never a constant or one shared with
// another thread. It gets its palette back when the call returns.
class SharedPalette
{
public:
    explicit SharedPalette(const QStyleOption* option)
    {
        const QPalette application = QGuiApplication::palette();
        if (option == nullptr || option->palette.cacheKey() == application.cacheKey() ||
            option->palette != application) {
            return;
        }
        m_option = const_cast<QStyleOption*>(option);
        m_own = m_option->palette;
        m_option->palette = application;
        m_option->palette.setCurrentColorGroup(m_own.currentColorGroup());
    }
    ~SharedPalette()
    {
        if (m_option != nullptr) {
            m_option->palette = m_own;
        }
    }
    SharedPalette(const SharedPalette&) = delete;
    SharedPalette& operator=(const SharedPalette&) = delete;

private:
    QStyleOption* m_option = nullptr;
    QPalette m_own;
};

// Fusion with the application's hover-hint delay, drawing with the
// application's palette where a widget's colours are the application's.
class AppStyle final : public QProxyStyle
{
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const SharedPalette shared(option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const SharedPalette shared(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const auto* bar = control == CC_ScrollBar
                              ? qstyleoption_cast<const QStyleOptionSlider*>(option)
                              : nullptr;
        if (bar != nullptr && bar->subControls.testFlag(SC_ScrollBarSlider)) {
            // The groove and arrows as Fusion draws them, the handle our own.
            QStyleOptionSlider rest = *bar;
            rest.subControls &= ~SC_ScrollBarSlider;
            {
                const SharedPalette shared(&rest);
                QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            }
            drawScrollHandle(*bar, *painter, widget);
            return;
        }
        const SharedPalette shared(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // Fusion draws the handle in the button colour, the surface's white,
    // over a groove barely darker: on a light desktop the handle is hard to
    // find. It is drawn over in a grey of its own, darker under the pointer.
    void drawScrollHandle(const QStyleOptionComplex& option, QPainter& painter,
                          const QWidget* widget) const
    {
        const QRect slider = subControlRect(CC_ScrollBar, &option, SC_ScrollBarSlider, widget);
        if (slider.isEmpty()) {
            return;
        }
        const bool touched = option.activeSubControls.testFlag(SC_ScrollBarSlider) &&
                             option.state.testAnyFlags(State_MouseOver | State_Sunken);
        const QColor fill = Appearance::color(
            Appearance::scrollHandle(Palette{isDarkPalette(option.palette)}, touched));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF handle = QRectF(slider).adjusted(2, 2, -2, -2);
        painter.drawRoundedRect(handle, kScrollHandleRadius, kScrollHandleRadius);
        painter.restore();
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return Appearance::kToolTipDelayMs;
        }
        // The program's buttons carry words only; Qt's dialogs (the file
        // chooser's Open and Cancel) would put pictures on theirs.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

std::optional<bool>& desktopDark()
{
    static std::optional<bool> value;
    return value;
}

}  // namespace

void Appearance::apply(std::optional<bool> dark)
{
    if (!desktopDark()) {
        desktopDark() = isDarkPalette(QGuiApplication::palette());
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
    return desktopDark().value_or(isDarkPalette(QGuiApplication::palette()));
}

Palette Appearance::paletteOf(const QWidget& widget)
{
    return Palette{isDarkPalette(widget.palette())};
}

RGB Appearance::scrollHandle(const Palette& palette, bool touched)
{
    return palette.line().mixedToward(palette.text(), touched ? 0.5 : 0.35);
}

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
