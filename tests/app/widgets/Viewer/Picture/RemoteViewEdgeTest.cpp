// The remote view's last device column and row at the window's right and
// bottom edges, at scales where Qt hands the pointer there to the window
// (2 and 1.5 device pixels a point): the view takes them where it is what
// lies under the pointer, and only there, and shows the remote pointer's
// shape on them.
//
// The scale is Qt's QT_SCALE_FACTOR, read once when the application starts,
// so each scale runs in a child of this program (ChildTest) with its own
// application. The pointer goes in as the platform gives it: a position
// inside a device pixel, in points.

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qpa/qplatformwindow.h>

#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/MouseCoordinates.hpp"

#include "app/Viewer/Keys/KeyboardFactory.hpp"
#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/Picture/PictureScrollView.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"

#include "tests/app/e2e/InputRecords.hpp"
#include "tests/app/widgets/ScaledChild.hpp"
#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"

namespace app {
namespace {

// The picture: at scale 2 one remote pixel per device pixel of a 200 x 120
// point view; at 1.5, 0.75.
constexpr int kWidth = 400;
constexpr int kHeight = 240;

// Points inside the last device pixel before 200 and 120 at either scale,
// and inside the pixels of remote column 200 and row 160.
constexpr double kLastX = 199.75;
constexpr double kLastY = 119.75;
constexpr double kMiddleX = 100.25;
constexpr double kMiddleY = 80.25;
// On the widget over the view, in either of its places.
constexpr QPointF kOnTheWidget{175.25, 10.25};

// A widget's presses, which it leaves to its parents as a toolbar's
// background or a label does.
struct PressRecorder : QWidget
{
    using QWidget::QWidget;
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->ignore();
    }
    int presses = 0;
};

// A viewer window as far as the pointer goes: the view in its scroll view at
// the window's top-left corner, and a widget lying over the view's top.
struct EdgeRig
{
    // The view `viewSize` points large, of a picture of `picture` pixels.
    EdgeRig(QSize windowSize, QRect over, QSize viewSize = {200, 120},
            QSize picture = {kWidth, kHeight})
        : m_picture(picture)
    {
        rig.session->start();
        rig.fromViewer();  // its quality
        view = new RemoteView(followed, *keyboard);
        auto* scroll = new PictureScrollView(view, &window);
        scroll->setGeometry(QRect(QPoint(0, 0), viewSize));
        overlay = new PressRecorder(&window);
        overlay->setGeometry(over);
        window.resize(windowSize);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        showFrame();
        EXPECT_EQ(view->size(), viewSize);
    }

    // Sends the picture's next frame and waits until the view shows it.
    void showFrame()
    {
        const auto shown = rig.session->framesShown().get();
        rig.link.host->send(kit::test::solidFrame(++m_seq, m_picture.width(), m_picture.height()));
        EXPECT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() > shown; }));
        rig.fromViewer();  // the frame's acknowledgement
    }

    // Sends the remote pointer's shape and, behind it, a frame: once the
    // frame is shown the session has taken the shape, which the view reads
    // when told that the picture changed, as its window tells it.
    void sendCursor(kit::CursorShape::Shape shape)
    {
        rig.link.host->send(kit::CursorShape{std::move(shape)});
        showFrame();
        view->pictureChanged();
    }

    void pointer(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = {},
                 Qt::MouseButton button = Qt::NoButton)
    {
        QWindow* handle = window.windowHandle();
        qt_handleMouseEvent(handle, at, handle->mapToGlobal(at), buttons, button, type,
                            Qt::NoModifier, ++m_time);
    }
    void moveTo(QPointF at) { pointer(QEvent::MouseMove, at); }
    void click(QPointF at)
    {
        pointer(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        pointer(QEvent::MouseButtonRelease, at, {}, Qt::LeftButton);
    }

    // The records the host got since the last call, up to a keyframe
    // request sent as a marker: input as the test hosts print it, anything
    // else by its type.
    std::vector<std::string> hostGot()
    {
        rig.session->refresh();
        std::vector<std::string> got;
        for (auto message = rig.fromViewer();
             message.type != kit::codeOf(kit::MessageType::requestKeyframe);
             message = rig.fromViewer()) {
            std::string record = test::describeInput(message);
            got.push_back(record.empty() ? "type " + std::to_string(int(message.type)) : record);
        }
        return got;
    }

    Qt::CursorShape shownCursor() const { return window.windowHandle()->cursor().shape(); }

    kit::test::SessionRig rig;
    RemoteView::SessionValue followed{rig.session};
    std::unique_ptr<KeyboardLayout> keyboard = KeyboardFactory::make();
    QWidget window;
    RemoteView* view = nullptr;
    PressRecorder* overlay = nullptr;

private:
    QSize m_picture;
    ulong m_time = 0;
    std::uint32_t m_seq = 0;
};

// Runs `test` at scales 2 and 1.5, each in a child of its own.
void atScales(const std::string& test)
{
    for (const char* scale : {"2", "1.5"}) {
        test::runScaled(test, scale);
    }
}

TEST(RemoteViewEdge, APressOnAWidgetOverTheLastColumnIsThatWidgets)
{
    atScales("RemoteViewEdgeChild.DISABLED_APressOnAWidgetOverTheLastColumnIsThatWidgets");
}

TEST(RemoteViewEdge, TheRemoteCursorShowsOnTheLastColumnAndRow)
{
    atScales("RemoteViewEdgeChild.DISABLED_TheRemoteCursorShowsOnTheLastColumnAndRow");
}

TEST(RemoteViewEdge, AFittedPictureEndsAtTheLastDeviceColumnTheWindowSystemGave)
{
    atScales(
        "RemoteViewEdgeChild.DISABLED_AFittedPictureEndsAtTheLastDeviceColumnTheWindowSystemGave");
}

// Where a widget lies over the view's last device column, the press is that
// widget's: the remote computer gets nothing. Where nothing does, the view
// takes that column, and the last row, as the picture's last pixels.
TEST(RemoteViewEdgeChild, DISABLED_APressOnAWidgetOverTheLastColumnIsThatWidgets)
{
    if (!test::beginChild()) {
        return;
    }
    struct Case
    {
        const char* name;
        QSize window;
        QRect over;
        // Qt gives the press to the widget itself, which leaves it to its
        // parents; else to the window.
        bool qtGivesItTheWidget;
    };
    const Case cases[] = {
        // The toolbar of a full-screen viewer: across the view's top, to the
        // window's edge.
        {"over the top, to the window's edge", {200, 120}, {0, 0, 200, 30}, false},
        // Reaching past the view's edge, into a wider window.
        {"over the view's right edge and past it", {240, 120}, {150, 0, 90, 30}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeRig edge(c.window, c.over);
        ASSERT_EQ(edge.window.windowHandle()->devicePixelRatio(), qApp->devicePixelRatio());
        ASSERT_GT(qApp->devicePixelRatio(), 1);

        edge.moveTo(kOnTheWidget);
        edge.moveTo({kLastX, 10.25});
        edge.click({kLastX, 10.25});
        EXPECT_EQ(edge.overlay->presses, c.qtGivesItTheWidget ? 1 : 0);
        EXPECT_EQ(edge.hostGot(), std::vector<std::string>{}) << "the remote computer gets none";

        edge.moveTo({kLastX, kMiddleY});
        edge.click({kLastX, kMiddleY});
        edge.moveTo({kMiddleX, kLastY});
        edge.click({kMiddleX, kLastY});
        // Wire positions: remote column 399 (the last) at row 160, then
        // column 200 at row 239 (the last).
        const std::vector<std::string> expected = {
            "move 65454 43827", "button 0 down 65454 43827", "button 0 up 65454 43827",
            "move 32849 65399", "button 0 down 32849 65399", "button 0 up 32849 65399"};
        EXPECT_EQ(edge.hostGot(), expected);
        EXPECT_EQ(edge.overlay->presses, c.qtGivesItTheWidget ? 1 : 0);
    }
}

// Qt shows the cursor of the widget it hands the pointer to, which on the
// view's last device column and row is the window: the remote pointer's shape
// must show there all the same, also when it changes while the pointer
// rests there, and the widget over the view keeps its own.
TEST(RemoteViewEdgeChild, DISABLED_TheRemoteCursorShowsOnTheLastColumnAndRow)
{
    if (!test::beginChild()) {
        return;
    }
    EdgeRig edge({200, 120}, {0, 0, 200, 30});
    edge.sendCursor(kit::CursorShape::Hidden{});
    ASSERT_EQ(edge.view->cursor().shape(), Qt::BlankCursor);

    struct Step
    {
        const char* name;
        QPointF at;
        Qt::CursorShape shown;
    };
    const Step steps[] = {
        {"inside the view", {kMiddleX, kMiddleY}, Qt::BlankCursor},
        {"the last column", {kLastX, kMiddleY}, Qt::BlankCursor},
        {"over the widget", kOnTheWidget, Qt::ArrowCursor},
        {"the widget's last column", {kLastX, 10.25}, Qt::ArrowCursor},
        {"the last row", {kMiddleX, kLastY}, Qt::BlankCursor},
        {"inside the view again", {kMiddleX, kMiddleY}, Qt::BlankCursor},
        {"the last column again", {kLastX, kMiddleY}, Qt::BlankCursor},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        edge.moveTo(step.at);
        EXPECT_EQ(edge.shownCursor(), step.shown);
    }

    // The remote pointer changes shape under a pointer at rest there.
    QImage arrow(16, 16, QImage::Format_ARGB32);
    arrow.fill(qRgba(255, 0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    arrow.save(&buffer, "PNG");
    edge.sendCursor(kit::CursorShape::Image{1, 1, kit::Bytes(png.begin(), png.end())});
    EXPECT_EQ(edge.shownCursor(), Qt::BitmapCursor);
    // Once over the widget, a new shape stays on the view.
    edge.moveTo(kOnTheWidget);
    edge.sendCursor(kit::CursorShape::Hidden{});
    EXPECT_EQ(edge.shownCursor(), Qt::ArrowCursor);
}

// A press in the picture whose release never came (let go over another
// window, or during another program's grab): the next click, on a widget
// below the picture that leaves its presses to its window as a toolbar's
// caption does, shows the button up. The remote computer gets the lost
// release there, clamped to the picture, and nothing of that click or its
// drag. (The view took every window event while it believed the button
// held: the click's drag went to the remote computer as a drag, "move 49397
// 65399" and "button 0 up 49397 65399".)
TEST(RemoteViewEdge, AReleaseThatNeverCameKeepsNoWindowEventsForThePicture)
{
    EdgeRig edge({200, 150}, {0, 120, 200, 30});
    edge.moveTo({100.5, 60.5});
    edge.pointer(QEvent::MouseButtonPress, {100.5, 60.5}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(edge.hostGot(),
              (std::vector<std::string>{"move 33013 33177", "button 0 down 33013 33177"}));

    // The pointer comes back from elsewhere with the button up, onto the
    // widget, and clicks and drags there.
    edge.moveTo({100.5, 135.5});
    edge.pointer(QEvent::MouseButtonPress, {100.5, 135.5}, Qt::LeftButton, Qt::LeftButton);
    edge.pointer(QEvent::MouseMove, {150.5, 140.5}, Qt::LeftButton);
    edge.pointer(QEvent::MouseButtonRelease, {150.5, 140.5}, {}, Qt::LeftButton);
    EXPECT_EQ(edge.overlay->presses, 1);
    EXPECT_EQ(edge.hostGot(), std::vector<std::string>{"button 0 up 33013 65399"});

    // The picture's own clicks go on as before.
    edge.moveTo({50.5, 30.5});
    edge.click({50.5, 30.5});
    EXPECT_EQ(edge.hostGot(),
              (std::vector<std::string>{"move 16629 16793", "button 0 down 16629 16793",
                                        "button 0 up 16629 16793"}));
}

// A window manager that tiles gives the window a width in device pixels
// that no width in points makes: 451, which Qt takes for 301 points at 1.5
// (226 at 2) and paints on 452, telling no widget of the change. The
// fitted picture ends at the window's last device column, and that column
// sends the host's last column, the first its first.
TEST(RemoteViewEdgeChild, DISABLED_AFittedPictureEndsAtTheLastDeviceColumnTheWindowSystemGave)
{
    if (!test::beginChild()) {
        return;
    }
    const double scale = qApp->devicePixelRatio();
    constexpr int kDevice = 451;
    constexpr int kHost = 2400;
    const QSize points(qRound(kDevice / scale), 200);
    EdgeRig edge(points, QRect(), points, {kHost, 1500});
    QPlatformWindow* platform = edge.window.windowHandle()->handle();
    ASSERT_NE(platform, nullptr);
    const QRect native = platform->geometry();
    ASSERT_EQ(native.width(), kDevice + 1);
    // As the window system reports it.
    platform->setGeometry(QRect(native.topLeft(), QSize(kDevice, native.height())));
    QCoreApplication::processEvents();
    ASSERT_EQ(edge.window.width(), points.width()) << "Qt kept the width in points";

    const auto layout = edge.view->pictureLayout();
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(layout->frame.maxX() * scale, kDevice) << "the painted picture's right edge";

    // Device column 450, then 0, across the picture's middle.
    const double row = (std::floor(points.height() * scale / 2) + 0.25) / scale;
    for (const double column : {kDevice - 1.0, 0.0}) {
        const QPointF at((column + 0.25) / scale, row);
        edge.moveTo(at);
        edge.click(at);
    }
    const auto got = edge.hostGot();
    ASSERT_EQ(got.size(), 6u);
    const auto column = [](const std::string& record) {
        const auto words = QString::fromStdString(record).split(' ');
        return words.value(words.size() - 2).toInt();
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        EXPECT_EQ(column(got[i]), kit::MouseCoordinates::encode(i < 3 ? kHost - 1 : 0, kHost));
    }
}

}  // namespace
}  // namespace app
