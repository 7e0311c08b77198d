#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyTable.hpp"
#include "kit/Input/MacKey.hpp"

#include "app/core/Viewer/Input/RemoteInput.hpp"

namespace app {
namespace {

using kit::MacKey;
using kit::Modifier;
using kit::ModifierFlags;
using kit::ViewPoint;
using Kind = RemoteInput::KeyEvent::Kind;

constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyF = 3;
constexpr std::uint16_t kKeyV = 9;

// What reaches the session, one line per call.
class RecordingSink final : public InputSink
{
public:
    void mouseMove(std::uint16_t nx, std::uint16_t ny) override
    {
        calls.push_back("move " + std::to_string(nx) + " " + std::to_string(ny));
    }
    void mouseButton(std::uint8_t button, bool down, std::uint16_t nx, std::uint16_t ny) override
    {
        calls.push_back("button " + std::to_string(button) + (down ? " down " : " up ") +
                        std::to_string(nx) + " " + std::to_string(ny));
    }
    void wheel(std::int16_t delta, bool horizontal, std::uint16_t /*nx*/,
               std::uint16_t /*ny*/) override
    {
        calls.push_back(std::string(horizontal ? "hwheel " : "wheel ") + std::to_string(delta));
    }
    void send(const std::vector<kit::KeyOutput>& output) override
    {
        for (const auto& item : output) {
            if (const auto* key = std::get_if<kit::Key>(&item)) {
                calls.push_back("key " + std::to_string(key->vk) + (key->up ? " up" : " down"));
            } else {
                calls.push_back("release all");
            }
        }
    }
    void checkClipboard() override { calls.push_back("clipboard"); }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// A 1920 x 1080 picture drawn at half size at (100, 50) in the view.
const kit::PictureLayout kLayout{kit::ViewRect{100, 50, 960, 540}, 1920, 1080};

class RemoteInputTest : public ::testing::Test
{
protected:
    RemoteInputTest() : input(sink)
    {
        input.setOnShortcut([this](kit::ViewerShortcut s) { shortcuts.push_back(s); });
    }

    bool key(Kind kind, std::uint16_t code, ModifierFlags modifiers = {},
             std::optional<std::string> characters = std::nullopt, bool repeat = false,
             bool posted = false, std::optional<std::string> layoutText = std::nullopt)
    {
        RemoteInput::KeyEvent event;
        event.kind = kind;
        event.code = code;
        event.modifiers = modifiers;
        event.characters = characters;
        event.textWithoutModifiers = characters;
        event.repeat = repeat;
        event.posted = posted;
        return input.handleKey(event, [layoutText] { return layoutText; });
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    RemoteInput input;
    std::vector<kit::ViewerShortcut> shortcuts;
};

TEST_F(RemoteInputTest, MovesOverThePictureOncePerRemotePixel)
{
    input.move(kLayout, {580, 320}, false);  // the centre: pixel 960, 540
    input.move(kLayout, {580.4, 320.4}, false);
    input.move(kLayout, {580.6, 320}, false);
    EXPECT_EQ(sink->take(), (Calls{"move 32785 32798", "move 32819 32798"}));
    // Over the black border and without a picture nothing is sent.
    input.move(kLayout, {99, 320}, false);
    input.move(kLayout, {1060, 320}, false);
    input.move(std::nullopt, {580, 320}, false);
    EXPECT_EQ(sink->take(), Calls{});
    // A new session always gets the first move.
    input.attach(sink);
    input.move(kLayout, {580.6, 320}, false);
    EXPECT_EQ(sink->take(), Calls{"move 32819 32798"});
}

TEST_F(RemoteInputTest, PressesCarryTheirModifiersAndOnlySentPressesAreReleased)
{
    // An Alt held back while it may only compose a character goes out before
    // the click, so the click carries it.
    input.mapper().setTypeCharacters(true);
    EXPECT_TRUE(key(Kind::modifierChange, MacKey::kOption, {Modifier::option}));
    EXPECT_EQ(sink->take(), Calls{});
    EXPECT_TRUE(input.button(kLayout, {100, 50}, 0, true, {Modifier::option}));
    EXPECT_FALSE(input.button(kLayout, {100, 50}, 0, false, {Modifier::option}));
    EXPECT_EQ(sink->take(),
              (Calls{"move 17 30", "key 164 down", "button 0 down 17 30", "button 0 up 17 30"}));
    // A press outside the picture sends nothing, nor does its release.
    EXPECT_FALSE(input.button(kLayout, {50, 50}, 1, true, {}));
    EXPECT_FALSE(input.button(kLayout, {580, 320}, 1, false, {}));
    // Buttons beyond the two side buttons are never sent.
    EXPECT_FALSE(input.button(kLayout, {580, 320}, 5, true, {}));
    EXPECT_FALSE(input.button(kLayout, {580, 320}, -1, true, {}));
    // This press has no Alt: the remote Alt goes up first, after a Ctrl
    // tap so that Windows opens no menu.
    EXPECT_TRUE(input.button(kLayout, {580, 320}, 4, true, {}));
    EXPECT_EQ(sink->take(), (Calls{"move 32785 32798", "key 162 down", "key 162 up", "key 164 up",
                                   "button 4 down 32785 32798"}));
    EXPECT_EQ(input.pressedButtons(), (std::set<std::uint8_t>{4}));
}

// A drag that began on the picture keeps sending the edge pixel once the
// pointer leaves it; its release goes out clamped too.
TEST_F(RemoteInputTest, DragsClampToThePicture)
{
    input.button(kLayout, {580, 320}, 0, true, {});
    input.move(kLayout, {2000, 320}, true);
    input.move(kLayout, {2100, -40}, true);
    input.button(kLayout, {2100, -40}, 0, false, {});
    EXPECT_EQ(sink->take(), (Calls{"move 32785 32798", "button 0 down 32785 32798",
                                   "move 65518 32798", "move 65518 30", "button 0 up 65518 30"}));
    // Dragging with no press sent (it began outside) is a plain move.
    input.move(kLayout, {2000, 320}, true);
    EXPECT_EQ(sink->take(), Calls{});
}

// A button let go where the view never heard of it: the next pointer event
// shows it up, and it is released remotely there, clamped to the picture,
// before anything else; a drag with another button then drags nothing.
// Buttons still held, and buttons whose press was never sent, stay as they
// are.
TEST_F(RemoteInputTest, AButtonNoLongerHeldIsReleasedOnce)
{
    input.button(kLayout, {580, 320}, 0, true, {});
    input.button(kLayout, {580, 320}, 1, true, {});
    sink->take();
    input.buttonsHeld(kLayout, {600, 320}, {0, 1, 2});
    EXPECT_EQ(sink->take(), Calls{});
    input.buttonsHeld(kLayout, {2000, -40}, {2});
    EXPECT_EQ(sink->take(), (Calls{"button 0 up 65518 30", "button 1 up 65518 30"}));
    EXPECT_TRUE(input.pressedButtons().empty());
    input.move(kLayout, {2000, 320}, true);
    input.buttonsHeld(kLayout, {580, 320}, {});
    EXPECT_EQ(sink->take(), Calls{});
    // Without a picture the press is forgotten all the same.
    input.button(kLayout, {580, 320}, 0, true, {});
    sink->take();
    input.buttonsHeld(std::nullopt, {580, 320}, {});
    EXPECT_TRUE(input.pressedButtons().empty());
    EXPECT_EQ(sink->take(), Calls{});
}

// A tap, or a click right after the pointer came into the view, may bring no
// move of its own (or a move the last one sent before the pointer left
// matches): the press moves the remote pointer to it first, once.
TEST_F(RemoteInputTest, APressMovesThePointerThereFirst)
{
    struct Case
    {
        const char* name;
        std::vector<ViewPoint> movesBefore;
        bool leftBetween;
        Calls sent;
    };
    const Case cases[] = {
        {"a tap with no move at all",
         {},
         false,
         {"move 32785 32798", "button 0 down 32785 32798", "button 0 up 32785 32798"}},
        {"moved there first",
         {{580, 320}},
         false,
         {"move 32785 32798", "button 0 down 32785 32798", "button 0 up 32785 32798"}},
        {"the last move elsewhere",
         {{600, 320}},
         false,
         {"move 34150 32798", "move 32785 32798", "button 0 down 32785 32798",
          "button 0 up 32785 32798"}},
        {"left and came back to the pixel it left",
         {{580, 320}},
         true,
         {"move 32785 32798", "move 32785 32798", "button 0 down 32785 32798",
          "button 0 up 32785 32798"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<RecordingSink>();
        RemoteInput one(fresh);
        for (const ViewPoint& point : c.movesBefore) {
            one.move(kLayout, point, false);
        }
        if (c.leftBetween) {
            one.pointerLeft();
            EXPECT_FALSE(one.lastMoveSent());
        }
        EXPECT_TRUE(one.button(kLayout, {580.4, 320.4}, 0, true, {}));
        one.button(kLayout, {580.4, 320.4}, 0, false, {});
        EXPECT_EQ(fresh->take(), c.sent);
        EXPECT_EQ(one.lastMoveSent(), (kit::WirePoint{32785, 32798}));
    }
}

TEST_F(RemoteInputTest, OneWheelNotchIsOneStep)
{
    EXPECT_TRUE(input.wheel(kLayout, {580, 320}, 0, 1, false, false));
    EXPECT_TRUE(input.wheel(kLayout, {580, 320}, 1, 0, false, false));
    EXPECT_TRUE(input.wheel(kLayout, {580, 320}, 0, 1, false, true));
    // Over the border: dropped, but not passed on to scroll the view.
    EXPECT_TRUE(input.wheel(kLayout, {10, 10}, 0, 1, false, false));
    EXPECT_EQ(sink->take(), (Calls{"wheel 120", "hwheel -120", "wheel -120"}));
}

TEST_F(RemoteInputTest, KeysGoAsKeys)
{
    EXPECT_TRUE(key(Kind::down, kKeyA, {}, "a"));
    EXPECT_TRUE(key(Kind::up, kKeyA));
    // Ctrl+C as Ctrl+C (Command does not send Control by default here).
    input.mapper().setCommandSendsControl(false);
    EXPECT_TRUE(key(Kind::modifierChange, MacKey::kControl, {Modifier::control}));
    EXPECT_TRUE(key(Kind::down, kKeyC, {Modifier::control}, "\x03"));
    EXPECT_TRUE(key(Kind::up, kKeyC, {Modifier::control}));
    EXPECT_TRUE(key(Kind::modifierChange, MacKey::kControl, {}));
    EXPECT_EQ(sink->take(), (Calls{"key 65 down", "key 65 up", "key 162 down", "key 67 down",
                                   "key 67 up", "key 162 up"}));
}

TEST_F(RemoteInputTest, ViewerShortcutsStayHereAndRepeatsDoNothing)
{
    const ModifierFlags controlSuper{Modifier::control, Modifier::command};
    EXPECT_TRUE(key(Kind::down, kKeyF, controlSuper, "f"));
    EXPECT_TRUE(key(Kind::down, kKeyF, controlSuper, "f", true));
    EXPECT_TRUE(key(Kind::down, kKeyV, controlSuper, "v"));
    EXPECT_EQ(shortcuts,
              (std::vector{kit::ViewerShortcut::fullScreen, kit::ViewerShortcut::viewOnly}));
    // Every key held remotely is let go first; no F or V is sent.
    EXPECT_EQ(sink->take(), (Calls{"release all", "release all"}));
}

TEST_F(RemoteInputTest, PasteLooksAtTheClipboardFirst)
{
    key(Kind::down, kKeyV, {Modifier::control}, "\x16");
    // On a layout that puts V elsewhere, the character tells.
    key(Kind::down, 47, {Modifier::command}, "v");
    key(Kind::down, kKeyV, {}, "v");
    EXPECT_EQ(sink->take(),
              (Calls{"clipboard", "key 86 down", "clipboard", "key 190 down", "key 86 down"}));
}

// A key another program posted with text the layout would not give is typed
// as that text, and its key-up sends nothing; typed on the keyboard, the same
// key goes as a key.
TEST_F(RemoteInputTest, PostedTextIsTyped)
{
    key(Kind::down, kKeyA, {}, "\xC3\xA9", false, true, "a");
    key(Kind::up, kKeyA, {}, std::nullopt, false, true);
    EXPECT_EQ(sink->take(), (Calls{"key 231 down", "key 231 up"}));
    key(Kind::down, kKeyA, {}, "a", false, true, "a");
    key(Kind::down, kKeyA, {}, "\xC3\xA9", false, false, "a");
    EXPECT_EQ(sink->take(), (Calls{"key 65 down", "key 65 down"}));
}

TEST_F(RemoteInputTest, WithInputOffNothingIsSentButShortcutsWork)
{
    input.button(kLayout, {580, 320}, 0, true, {});
    input.move(kLayout, {600, 320}, false);
    sink->take();
    EXPECT_TRUE(input.setSendsInput(false));
    EXPECT_FALSE(input.setSendsInput(false));
    EXPECT_TRUE(input.pressedButtons().empty());
    EXPECT_FALSE(input.lastMoveSent());

    input.move(kLayout, {580, 320}, false);
    EXPECT_FALSE(input.button(kLayout, {580, 320}, 0, true, {}));
    input.button(kLayout, {580, 320}, 0, false, {});
    EXPECT_FALSE(input.wheel(kLayout, {580, 320}, 0, 1, false, false));
    EXPECT_FALSE(key(Kind::down, kKeyA, {}, "a"));
    EXPECT_FALSE(key(Kind::up, kKeyA));
    EXPECT_FALSE(key(Kind::modifierChange, MacKey::kShift, {Modifier::shift}));
    EXPECT_TRUE(key(Kind::down, kKeyV, {Modifier::control, Modifier::command}, "v"));
    EXPECT_EQ(shortcuts, std::vector{kit::ViewerShortcut::viewOnly});
    EXPECT_EQ(sink->take(), Calls{"release all"});

    // Back on, the first move is sent even to the old position.
    input.setSendsInput(true);
    input.move(kLayout, {600, 320}, false);
    EXPECT_EQ(sink->take().size(), 1u);
}

}  // namespace
}  // namespace app
