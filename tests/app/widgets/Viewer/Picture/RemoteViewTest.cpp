// The remote view on Qt's offscreen platform, fed by a real session whose
// host end the test plays: the picture as painted, the repainted areas, the
// scroll bars of 1:1, the cursor, keys from Qt's key events, the wheel with
// input off, and dropped files.

#include <sys/resource.h>
#include <zlib.h>

#include <QBuffer>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Picture/SolidColor.hpp"

#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/Picture/PictureScrollView.hpp"
#include "app/Viewer/Picture/RemoteCursor.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"

#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"

namespace app {
namespace {

using kit::test::SessionRig;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// X11 key codes (evdev + 8).
constexpr quint32 kX11A = 30 + 8;
constexpr quint32 kX11F = 33 + 8;
constexpr quint32 kX11C = 46 + 8;
constexpr quint32 kX11LeftCtrl = 29 + 8;
constexpr quint32 kX11LeftSuper = 125 + 8;
constexpr quint32 kX11CapsLock = 58 + 8;

kit::FrameRect solid(int x, int y, int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const auto colour = kit::SolidColor::encode(b, g, r);
    return kit::FrameRect{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                          kit::proto::kEncSolid,         kit::Bytes(colour.begin(), colour.end())};
}

QImage image(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

kit::Bytes png(const QImage& picture)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return kit::Bytes(data.begin(), data.end());
}

// A PNG file whose header declares `width` x `height` pixels, with the data
// of 16 rows of 16 pixels behind it.
kit::Bytes declaredPng(std::uint32_t width, std::uint32_t height)
{
    kit::Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&file](const char* kind, const kit::Bytes& body) {
        auto be32 = [&file](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                file.push_back(static_cast<std::uint8_t>(v >> shift));
            }
        };
        be32(static_cast<std::uint32_t>(body.size()));
        kit::Bytes crcInput(kind, kind + 4);
        crcInput.insert(crcInput.end(), body.begin(), body.end());
        file.insert(file.end(), crcInput.begin(), crcInput.end());
        be32(static_cast<std::uint32_t>(
            crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size()))));
    };
    kit::Bytes header;
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    kit::Bytes rows(16 * (1 + 4 * 16), 0);
    kit::Bytes packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

long maxResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A keyboard the test controls: what the layout types and which events were
// posted by another program.
class FakeLayout final : public KeyboardLayout
{
public:
    bool capsLock() const override { return caps; }
    bool capsLockAfter(const QKeyEvent& event) const override
    {
        return event.type() == QEvent::KeyPress && event.nativeScanCode() == kX11CapsLock ? !caps
                                                                                          : caps;
    }
    kit::ModifierFlags heldBefore(const QKeyEvent& /*event*/) const override { return held; }
    std::optional<std::string> layoutText(quint32 scanCode, bool shift, bool /*capsLock*/,
                                          bool /*thirdLevel*/) const override
    {
        const auto found = letters.find(scanCode);
        if (found == letters.end()) {
            return std::nullopt;
        }
        return shift ? std::string(1, static_cast<char>(found->second - 32))
                     : std::string(1, found->second);
    }
    bool posted(const QKeyEvent& /*event*/) override { return postNext; }

    bool caps = false;
    bool postNext = false;
    kit::ModifierFlags held{kit::Modifier::shift, kit::Modifier::control, kit::Modifier::option,
                            kit::Modifier::command};
    std::map<quint32, char> letters{{kX11A, 'a'}, {kX11F, 'f'}, {kX11C, 'c'}};
};

// Collects the areas a widget paints while it lives.
struct PaintRecorder : QObject
{
    explicit PaintRecorder(QWidget& widget) : m_widget(widget) { widget.installEventFilter(this); }
    ~PaintRecorder() override { m_widget.removeEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

    QRegion painted;

private:
    QWidget& m_widget;
};

class RemoteViewTest : public ::testing::Test
{
protected:
    RemoteViewTest()
    {
        rig.session->start();
        EXPECT_EQ(rig.fromViewer().type, kit::codeOf(kit::MessageType::setQuality));
        view = new RemoteView(followed, layout);
        view->mapper().setCommandSendsControl(false);
        scroll = std::make_unique<PictureScrollView>(view);
    }

    // Sends a frame and waits until the view shows it.
    void showFrame(std::uint32_t seq, std::vector<kit::FrameRect> rects, int width = kWidth,
                   int height = kHeight)
    {
        const auto shown = rig.session->framesShown().get();
        rig.link.host->send(kit::Frame{seq, static_cast<std::uint16_t>(width),
                                       static_cast<std::uint16_t>(height), std::move(rects)});
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->framesShown().get() > shown; }));
        rig.fromViewer();  // the frame's acknowledgement
    }

    // Sends a cursor and, behind it, a frame: once the frame is shown, the
    // session has taken (or ignored) the cursor.
    void sendCursor(kit::CursorShape::Shape shape)
    {
        rig.link.host->send(kit::CursorShape{std::move(shape)});
        showFrame(++m_seq, {});
        view->pictureChanged();
    }

    // The key records the viewer sent, up to the first other record (a
    // release of all keys, or the keyframe request sent here as a marker).
    std::vector<std::string> sentKeys()
    {
        rig.session->refresh();
        std::vector<std::string> keys;
        while (true) {
            const kit::RawMessage message = rig.fromViewer();
            if (message.type != kit::codeOf(kit::MessageType::key)) {
                return keys;
            }
            const auto key = message.decode<kit::Key>();
            keys.push_back(std::to_string(key.vk) + (key.up ? " up" : " down"));
        }
    }

    bool key(QEvent::Type type, quint32 scanCode, Qt::Key qtKey, const QString& text = {},
             bool autoRepeat = false)
    {
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0, text, autoRepeat);
        return view->handleKey(&event);
    }

    SessionRig rig;
    // The session the view follows, as the window's state holds it.
    RemoteView::SessionValue followed{rig.session};
    FakeLayout layout;
    RemoteView* view = nullptr;
    std::unique_ptr<PictureScrollView> scroll;

private:
    std::uint32_t m_seq = 100;
};

TEST_F(RemoteViewTest, PaintsThePictureFittedOrAtActualSizeWithBlackAround)
{
    showFrame(1, {solid(0, 0, kWidth, kHeight, 200, 100, 50), solid(0, 0, 8, 8, 0, 0, 255)});
    scroll->resize(256, 256);
    // Fitted: 4 points per remote pixel, 64 points of black above and below.
    QImage shot = image(view->grab());
    ASSERT_EQ(shot.size(), QSize(256, 256));
    EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(10, 70), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(200, 150), qRgb(50, 100, 200));
    EXPECT_EQ(shot.pixel(200, 250), qRgb(0, 0, 0));
    // 1:1: the picture's own pixels, centred.
    scroll->setFit(false);
    shot = image(view->grab());
    ASSERT_EQ(shot.size(), scroll->viewport()->size());
    const QPoint origin((shot.width() - kWidth) / 2, (shot.height() - kHeight) / 2);
    EXPECT_EQ(shot.pixel(origin), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(7, 7)), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(8, 8)), qRgb(50, 100, 200));
    EXPECT_EQ(shot.pixel(origin + QPoint(kWidth - 1, kHeight - 1)), qRgb(50, 100, 200));
    EXPECT_EQ(shot.pixel(origin + QPoint(kWidth, kHeight)), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(origin - QPoint(1, 1)), qRgb(0, 0, 0));
}

// When the value it observes takes another session (a reconnect's
// successor), the view shows that session's pictures and sends it the keys
// typed from then on, and the previous session's pictures no longer reach it.
TEST_F(RemoteViewTest, FollowsTheSessionItObserves)
{
    scroll->resize(256, 256);
    showFrame(1, {solid(0, 0, kWidth, kHeight, 200, 100, 50)});
    SessionRig next;
    next.session->start();
    next.fromViewer();  // its quality
    followed.set(next.session);

    next.link.host->send(kit::Frame{1, kWidth, kHeight, {solid(0, 0, kWidth, kHeight, 0, 200, 0)}});
    ASSERT_TRUE(next.pumpUntil([&] { return next.session->framesShown().get() > 0; }));
    EXPECT_EQ(image(view->grab()).pixel(128, 128), qRgb(0, 200, 0)) << "the new session's picture";
    showFrame(2, {solid(0, 0, kWidth, kHeight, 0, 0, 255)});
    EXPECT_EQ(image(view->grab()).pixel(128, 128), qRgb(0, 200, 0))
        << "the previous session's pictures stay away";

    EXPECT_TRUE(key(QEvent::KeyPress, kX11A, Qt::Key_A, "a"));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11A, Qt::Key_A, "a"));
    next.fromViewer();  // the frame's acknowledgement
    next.session->refresh();
    int keys = 0;
    for (auto message = next.fromViewer(); message.type == kit::codeOf(kit::MessageType::key);
         message = next.fromViewer()) {
        ++keys;
    }
    EXPECT_EQ(keys, 2) << "the key's press and release at the new host";
    EXPECT_EQ(sentKeys(), std::vector<std::string>{}) << "nothing at the previous host";
}

// Only the changed rects are repainted, and in the step that hands the frame
// to the view, before the event loop turns again: a frame left to a posted
// update waited for that turn.
TEST_F(RemoteViewTest, OnlyTheChangedRectsAreRepaintedInTheStepThatShowsThem)
{
    scroll->resize(256, 256);
    scroll->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    showFrame(1, {solid(0, 0, kWidth, kHeight, 200, 100, 50)});
    QTest::qWait(50);
    PaintRecorder recorder(*view);
    const QRegion& painted = recorder.painted;

    // The session's steps run here, without Qt's event loop.
    showFrame(2, {solid(16, 8, 2, 2, 0, 255, 0)});
    EXPECT_FALSE(painted.isEmpty()) << "nothing painted before the event loop ran";
    QTest::qWait(50);
    // Remote (16, 8) 2 x 2 is view (64, 96) 8 x 8, with a point of margin.
    EXPECT_TRUE(QRegion(63, 95, 10, 10).contains(painted.boundingRect()))
        << painted.boundingRect().x() << "," << painted.boundingRect().y() << " "
        << painted.boundingRect().width() << "x" << painted.boundingRect().height();
    const QImage shot = image(view->grab());
    EXPECT_EQ(shot.pixel(66, 98), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(74, 98), qRgb(50, 100, 200));
}

TEST_F(RemoteViewTest, ScrollBarsShowExactlyWhenNotFittedAndNeeded)
{
    showFrame(1, {solid(0, 0, 640, 360, 1, 2, 3)}, 640, 360);
    scroll->resize(300, 200);
    scroll->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->size(), scroll->viewport()->size());

    scroll->setFit(false);
    QTest::qWait(20);
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->size(), QSize(640, 360));
    ASSERT_TRUE(view->pictureLayout());
    EXPECT_EQ(view->pictureLayout()->frame, (kit::ViewRect{0, 0, 640, 360}));

    // A window larger than the picture: no bars, the picture centred.
    scroll->resize(800, 500);
    QTest::qWait(20);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->size(), QSize(800, 500));
    EXPECT_EQ(view->pictureLayout()->frame, (kit::ViewRect{80, 70, 640, 360}));

    scroll->setFit(true);
    QTest::qWait(20);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(view->size(), scroll->viewport()->size());
}

// With input off, the wheel is left to the scroll view, which scrolls a 1:1
// picture, instead of going to the remote computer.
TEST_F(RemoteViewTest, WheelScrollsLocallyWithInputOff)
{
    showFrame(1, {solid(0, 0, 640, 360, 1, 2, 3)}, 640, 360);
    scroll->resize(300, 200);
    scroll->setFit(false);
    scroll->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    auto wheel = [&] {
        QWheelEvent event(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    // Input off: the view leaves the event to the scroll view.
    view->setSendsInput(false);
    EXPECT_FALSE(wheel());
    // Input on: it is the remote computer's.
    view->setSendsInput(true);
    EXPECT_TRUE(wheel());
    EXPECT_EQ(rig.fromViewer().type, kit::codeOf(kit::MessageType::mouseWheel));
}

TEST_F(RemoteViewTest, TheCursorIsTheRemoteShapeWhileInputIsSent)
{
    showFrame(1, {solid(0, 0, kWidth, kHeight, 1, 2, 3)});
    scroll->resize(kWidth, kHeight);
    EXPECT_EQ(view->remoteCursor().shape(), Qt::ArrowCursor);

    QImage arrow(32, 32, QImage::Format_ARGB32);
    arrow.fill(qRgba(255, 0, 0, 255));
    sendCursor(kit::CursorShape::Image{40, 5, png(arrow)});
    EXPECT_EQ(view->remoteCursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->remoteCursor().pixmap().size(), QSize(32, 32));
    EXPECT_EQ(view->remoteCursor().hotSpot(), QPoint(31, 5));

    view->setSendsInput(false);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    view->setSendsInput(true);
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);

    sendCursor(kit::CursorShape::Hidden{});
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    // A PNG whose header claims a picture of 100000 x 100000 pixels is not
    // taken by the session, so the arrow it had stays.
    sendCursor(kit::CursorShape::DefaultArrow{0, 0});
    sendCursor(kit::CursorShape::Image{0, 0, declaredPng(100000, 100000)});
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

TEST(RemoteViewCursor, ShapesAndTheirSizes)
{
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(qRgba(0, 0, 255, 255));
    // Scale 2, factor 1: 16 x 16 points over the image's 32 x 32 pixels, hot
    // spot (15, 2.5) points.
    const QCursor sharp = RemoteCursor::make(kit::CursorShape::Image{40, 5, png(square)}, 1, 2);
    EXPECT_EQ(sharp.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(sharp.pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.hotSpot(), QPoint(30, 5));
    // Half a remote pixel per screen pixel: half the size.
    const QCursor small = RemoteCursor::make(kit::CursorShape::Image{8, 8, png(square)}, 0.5, 1);
    EXPECT_EQ(small.pixmap().size(), QSize(16, 16));
    EXPECT_EQ(small.hotSpot(), QPoint(4, 4));

    EXPECT_EQ(RemoteCursor::make(kit::CursorShape::DefaultArrow{3, 3}, 1, 1).shape(),
              Qt::ArrowCursor);
    EXPECT_EQ(RemoteCursor::make(kit::CursorShape::Hidden{}, 1, 1).shape(), Qt::BlankCursor);
    kit::Bytes broken = png(square);
    broken.resize(60);
    EXPECT_EQ(RemoteCursor::make(kit::CursorShape::Image{0, 0, broken}, 1, 1).shape(),
              Qt::ArrowCursor);
}

// The header is read before anything is decoded: a PNG that declares an
// enormous picture shows the arrow and costs no memory.
TEST(RemoteViewCursor, AnEnormousDeclaredPngShowsTheArrow)
{
    const long before = maxResidentKiB();
    for (const auto& [w, h] : {std::pair{100000u, 100000u}, {257u, 16u}, {16u, 100000u}}) {
        EXPECT_EQ(
            RemoteCursor::make(kit::CursorShape::Image{0, 0, declaredPng(w, h)}, 1, 1).shape(),
            Qt::ArrowCursor)
            << w << "x" << h;
    }
    EXPECT_LT(maxResidentKiB() - before, 16 * 1024);
    // The same file declaring 16 x 16 is a cursor.
    EXPECT_EQ(RemoteCursor::make(kit::CursorShape::Image{0, 0, declaredPng(16, 16)}, 1, 1).shape(),
              Qt::BitmapCursor);
}

TEST_F(RemoteViewTest, KeysFromQtReachTheRemoteByPosition)
{
    layout.held = {};
    EXPECT_TRUE(key(QEvent::KeyPress, kX11A, Qt::Key_A, "a"));
    EXPECT_TRUE(key(QEvent::KeyPress, kX11A, Qt::Key_A, "a", true));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11A, Qt::Key_A, "a", true));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11A, Qt::Key_A, "a"));
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"65 down", "65 down", "65 up"}));

    // Ctrl+C goes as Ctrl+C; the flags come from the keys held.
    EXPECT_TRUE(key(QEvent::KeyPress, kX11LeftCtrl, Qt::Key_Control));
    layout.held = {kit::Modifier::control};
    EXPECT_TRUE(key(QEvent::KeyPress, kX11C, Qt::Key_C, "\x03"));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11C, Qt::Key_C, "\x03"));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11LeftCtrl, Qt::Key_Control));
    layout.held = {};
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"162 down", "67 down", "67 up", "162 up"}));

    // Caps Lock: one tap at the press, nothing at the release.
    EXPECT_TRUE(key(QEvent::KeyPress, kX11CapsLock, Qt::Key_CapsLock));
    layout.caps = true;
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11CapsLock, Qt::Key_CapsLock));
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"20 down", "20 up"}));
}

TEST_F(RemoteViewTest, ControlSuperFIsTheViewersAndSendsNoKey)
{
    int fullScreen = 0;
    RemoteView::Callbacks callbacks;
    callbacks.toggleFullScreen = [&] { ++fullScreen; };
    view->setCallbacks(callbacks);
    layout.held = {};
    key(QEvent::KeyPress, kX11LeftCtrl, Qt::Key_Control);
    layout.held = {kit::Modifier::control};
    key(QEvent::KeyPress, kX11LeftSuper, Qt::Key_Super_L);
    layout.held = {kit::Modifier::control, kit::Modifier::command};
    EXPECT_TRUE(key(QEvent::KeyPress, kX11F, Qt::Key_F, "\x06"));
    EXPECT_TRUE(key(QEvent::KeyPress, kX11F, Qt::Key_F, "\x06", true));
    EXPECT_EQ(fullScreen, 1);
    // The modifiers went down; then, with a Ctrl tap so that the Windows key
    // opens no menu, everything is let go (the record that ends the keys);
    // no F follows.
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"162 down", "91 down", "162 down", "162 up"}));
    EXPECT_EQ(rig.fromViewer().type, kit::codeOf(kit::MessageType::requestKeyframe));
}

TEST_F(RemoteViewTest, PostedTextIsTypedAndItsKeyUpIsNotSent)
{
    layout.held = {};
    layout.postNext = true;
    EXPECT_TRUE(key(QEvent::KeyPress, kX11A, Qt::Key_A, QString::fromUtf8("\xC3\xA9")));
    EXPECT_TRUE(key(QEvent::KeyRelease, kX11A, Qt::Key_A));
    EXPECT_TRUE(key(QEvent::KeyPress, kX11A, Qt::Key_A, "a"));
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"231 down", "231 up", "65 down"}));
}

TEST_F(RemoteViewTest, FilesDropOnlyWhileInputIsSentAndNoDialogIsUp)
{
    std::vector<std::filesystem::path> dropped;
    RemoteView::Callbacks callbacks;
    callbacks.dropFiles = [&](auto files) { dropped = std::move(files); };
    view->setCallbacks(callbacks);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.org/x"),
                   QUrl::fromLocalFile("/tmp/b c.txt")});
    QMimeData text;
    text.setText("not a file");
    EXPECT_EQ(RemoteView::droppedFiles(&files),
              (std::vector<std::filesystem::path>{"/tmp/a.txt", "/tmp/b c.txt"}));
    EXPECT_TRUE(RemoteView::droppedFiles(&text).empty());

    auto enter = [&](const QMimeData& data) {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    auto drop = [&](const QMimeData& data) {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(enter(files));
    EXPECT_FALSE(enter(text));
    EXPECT_TRUE(drop(files));
    EXPECT_EQ(dropped.size(), 2u);

    dropped.clear();
    QDialog dialog(scroll.get());
    dialog.show();
    EXPECT_FALSE(enter(files));
    EXPECT_FALSE(drop(files));
    dialog.hide();
    view->setSendsInput(false);
    EXPECT_FALSE(drop(files));
    EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace app
