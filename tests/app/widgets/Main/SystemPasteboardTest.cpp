#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Clipboard/ClipboardRelay.hpp"

#include "app/Main/SystemPasteboard.hpp"

#include "tests/support/Util/ManualExecutor.hpp"

namespace app {
namespace {

// Runs on the offscreen platform, whose clipboard lives in this process.
class SystemPasteboardTest : public ::testing::Test
{
protected:
    void SetUp() override { clipboard()->clear(QClipboard::Clipboard); }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    static void put(const QString& text, const char* extraType)
    {
        auto* mime = new QMimeData;
        mime->setText(text);
        if (extraType != nullptr) {
            mime->setData(QString::fromLatin1(extraType), "secret");
        }
        clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    SystemPasteboard pasteboard;
};

TEST_F(SystemPasteboardTest, ReadsPlainTextThatMayBeShared)
{
    EXPECT_EQ(pasteboard.readText(), std::nullopt);

    clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32), QClipboard::Clipboard);
    EXPECT_EQ(pasteboard.readText(), std::nullopt);

    put(QStringLiteral("Grüße"), nullptr);
    EXPECT_EQ(pasteboard.readText(), "Grüße");

    // What password managers mark stays private, even beside plain text.
    for (const char* type : {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                             "x-kde-passwordManagerHint"}) {
        put(QStringLiteral("hunter2"), type);
        EXPECT_EQ(pasteboard.readText(), std::nullopt) << type;
    }
}

TEST_F(SystemPasteboardTest, CountsEveryChangeWhoeverMadeIt)
{
    const auto before = pasteboard.changeCount();
    EXPECT_EQ(pasteboard.changeCount(), before);
    clipboard()->setText(QStringLiteral("copied elsewhere"), QClipboard::Clipboard);
    const auto afterCopy = pasteboard.changeCount();
    EXPECT_NE(afterCopy, before);

    put(QStringLiteral("x"), "org.nspasteboard.ConcealedType");
    EXPECT_TRUE(pasteboard.write(""));
    EXPECT_NE(pasteboard.changeCount(), afterCopy);
    // Only plain text is left: the old private marker went with the clear.
    const QMimeData* mime = clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasText());
    EXPECT_TRUE(mime->text().isEmpty());
    EXPECT_FALSE(mime->hasFormat(QStringLiteral("org.nspasteboard.ConcealedType")));
    EXPECT_EQ(pasteboard.readText(), "");

    EXPECT_TRUE(pasteboard.write("192.168.1.20"));
    EXPECT_EQ(clipboard()->text(QClipboard::Clipboard), "192.168.1.20");
}

class RecordingPeer final : public kit::ClipboardPeer
{
public:
    void sendText(const std::string& text) override { received.push_back(text); }
    std::vector<std::string> received;
};

// The clipboard announces its contents again without a new copy: Wayland does
// so whenever one of the program's windows gets the keyboard, and once more
// after each write. The contents this program put there are no copy to share.
TEST_F(SystemPasteboardTest, TheRelayNeverSendsBackTheTextItPutThereWhenItIsAnnouncedAgain)
{
    auto board = std::make_shared<SystemPasteboard>();
    auto executor = std::make_shared<kit::test::ManualExecutor>();
    auto relay = kit::ClipboardRelay::create(board, executor, true);
    auto a = std::make_shared<RecordingPeer>();
    auto b = std::make_shared<RecordingPeer>();
    relay->registerPeer(a);
    relay->registerPeer(b);

    relay->applyRemote("from A", a.get());
    EXPECT_EQ(clipboard()->text(QClipboard::Clipboard), "from A");
    EXPECT_EQ(b->received, std::vector<std::string>{"from A"});
    const auto count = board->changeCount();
    for (int focusChange = 0; focusChange < 4; ++focusChange) {
        emit clipboard()->dataChanged();
        executor->advance(kit::ClipboardRelay::kPollInterval);
    }
    EXPECT_EQ(board->changeCount(), count);
    EXPECT_TRUE(a->received.empty());
    EXPECT_EQ(b->received, std::vector<std::string>{"from A"});

    // Another program taking over the same text, as a clipboard manager does
    // on X11, is a change; but both sessions hold that text already.
    clipboard()->setText(QStringLiteral("from A"), QClipboard::Clipboard);
    EXPECT_NE(board->changeCount(), count);
    executor->advance(kit::ClipboardRelay::kPollInterval);
    EXPECT_TRUE(a->received.empty());
    EXPECT_EQ(b->received, std::vector<std::string>{"from A"});

    clipboard()->setText(QStringLiteral("copied here"), QClipboard::Clipboard);
    executor->advance(kit::ClipboardRelay::kPollInterval);
    EXPECT_EQ(a->received, std::vector<std::string>{"copied here"});
    EXPECT_EQ(b->received, (std::vector<std::string>{"from A", "copied here"}));
}

}  // namespace
}  // namespace app
