#pragma once

#include <string>
#include <vector>

#include "app/core/Main/DeviceRow.hpp"

namespace app {

// One step of turning a list of rows into the next. Rows are told apart by
// id, so a row that stays keeps its identity (and, in an item view, its
// selection and accessible element) while it moves or changes.
struct RowStep
{
    enum class Kind
    {
        remove,  // the row at `index` goes
        move,    // the row at `index` moves to `to` (always an earlier place)
        insert,  // `row` comes in at `index`
        change,  // the row at `index` becomes `row` (same id, other content)
    };

    Kind kind = Kind::change;
    int index = 0;
    int to = 0;
    DeviceRow row;

    friend bool operator==(const RowStep&, const RowStep&) = default;
};

// The steps that turn `before` into `after`, to be applied in order: the
// rows that went are removed first (from the end), then each place of
// `after` is filled in turn, by the row already there, by a later row moved
// up, or by a new one inserted; a row whose content differs is changed where
// it then stands. No step for a list that did not change. Ids are unique in
// each list.
std::vector<RowStep> rowSteps(const std::vector<DeviceRow>& before,
                              const std::vector<DeviceRow>& after);

}  // namespace app
