/*
 * Tests for rowSteps, which turns one list of device rows into the next as an ordered run of
 * remove, move, insert and change steps. Each case builds rows from one-letter ids and checks the
 * sequence of step kinds. It then replays the steps through applied to prove they rebuild the
 * target list exactly. Rows are matched by id, so a row whose content differs is one change step,
 * not a remove and an insert.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/RowChanges.hpp"

namespace app {
namespace {

// The name is derived from the id, so between rows with the same id only access can differ.
DeviceRow row(std::string id, std::string access = "Password")
{
    DeviceRow r;
    r.id = id;
    r.name = "Name " + id;
    r.access = std::move(access);
    return r;
}

// Each character of ids becomes one row: "abc" gives rows a, b and c, and "" gives an empty list.
std::vector<DeviceRow> rows(const std::string& ids)
{
    std::vector<DeviceRow> list;
    for (const char id : ids) {
        list.push_back(row(std::string(1, id)));
    }
    return list;
}

// Applies the steps as an item view's model does, one at a time.
std::vector<DeviceRow> applied(std::vector<DeviceRow> list, const std::vector<RowStep>& steps)
{
    for (const RowStep& step : steps) {
        // The iterator is taken before the switch; for an insert at the end, index equals the size
        // and this is end().
        const auto at = list.begin() + step.index;
        switch (step.kind) {
            case RowStep::Kind::remove:
                list.erase(at);
                break;
            case RowStep::Kind::move: {
                // Moves are expected only upward, to an index before the row's own. For "abc" to
                // "cba", c goes from 2 to 0 giving "cab", then b goes from 2 to 1 giving "cba".
                EXPECT_LT(step.to, step.index);
                DeviceRow moving = *at;
                list.erase(at);
                list.insert(list.begin() + step.to, moving);
                break;
            }
            case RowStep::Kind::insert:
                list.insert(at, step.row);
                break;
            case RowStep::Kind::change:
                // A change must land on the row with the same id, at the position that row has
                // after all earlier steps.
                EXPECT_EQ(at->id, step.row.id);
                *at = step.row;
                break;
        }
    }
    return list;
}

TEST(RowSteps, TurnOneListIntoTheNextKeepingEachRowByItsId)
{
    struct Case
    {
        const char* what;
        std::string before;
        std::string after;
        std::vector<RowStep::Kind> kinds;
    };
    using K = RowStep::Kind;
    const Case cases[] = {
        {"the same list", "abc", "abc", {}},
        {"from nothing", "", "ab", {K::insert, K::insert}},
        {"to nothing", "ab", "", {K::remove, K::remove}},
        {"a row pinned to the top", "abcd", "cabd", {K::move}},
        {"a row unpinned", "cabd", "abcd", {K::move, K::move}},
        {"one goes, one comes", "abc", "acd", {K::remove, K::insert}},
        {"reversed", "abc", "cba", {K::move, K::move}},
        {"replaced", "ab", "cd", {K::remove, K::remove, K::insert, K::insert}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = rows(c.before);
        const auto after = rows(c.after);
        const auto steps = rowSteps(before, after);
        std::vector<RowStep::Kind> kinds;
        for (const RowStep& step : steps) {
            kinds.push_back(step.kind);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(applied(before, steps), after);
    }
}

TEST(RowSteps, ARowWhoseContentChangedIsChangedWhereItEndsUp)
{
    const std::vector<DeviceRow> before = {row("a"), row("b"), row("c")};
    const std::vector<DeviceRow> after = {row("c", "Remembered"), row("a"), row("b")};
    const auto steps = rowSteps(before, after);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].kind, RowStep::Kind::move);
    EXPECT_EQ(steps[0].index, 2);
    EXPECT_EQ(steps[0].to, 0);
    EXPECT_EQ(steps[1].kind, RowStep::Kind::change);
    // The change names index 0, where c ends up after the move, not index 2 where it started.
    EXPECT_EQ(steps[1].index, 0);
    EXPECT_EQ(steps[1].row.access, "Remembered");
    EXPECT_EQ(applied(before, steps), after);
}

}  // namespace
}  // namespace app
