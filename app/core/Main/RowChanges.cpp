/*
 * Computes the ordered edit steps between two row lists by replaying each step on a working copy,
 * `current`. Each recorded index is therefore valid at the moment that step is applied.
 */
#include "app/core/Main/RowChanges.hpp"

#include <algorithm>
#include <set>

namespace app {

std::vector<RowStep> rowSteps(const std::vector<DeviceRow>& before,
                              const std::vector<DeviceRow>& after)
{
    std::vector<RowStep> steps;
    std::set<std::string> staying;
    for (const DeviceRow& row : after) {
        staying.insert(row.id);
    }
    std::vector<DeviceRow> current = before;
    // Walking from the end keeps the indices of the rows not yet visited unchanged by each erase.
    for (int i = static_cast<int>(current.size()) - 1; i >= 0; --i) {
        if (!staying.contains(current[static_cast<std::size_t>(i)].id)) {
            steps.push_back({RowStep::Kind::remove, i, 0, {}});
            current.erase(current.begin() + i);
        }
    }
    // Example: before [A,B,C] and after [C,A] give "remove 1" (leaving [A,C]), then "move 1 to 0"
    // (giving [C,A]), and A already stands at place 1.
    for (std::size_t i = 0; i < after.size(); ++i) {
        const DeviceRow& wanted = after[i];
        const int place = static_cast<int>(i);
        // The search starts at `place`, because the earlier places are already final; a row that
        // is found therefore stands at or after `place`, so moves always go earlier.
        const auto found = std::find_if(current.begin() + place, current.end(),
                                        [&](const DeviceRow& row) { return row.id == wanted.id; });
        if (found == current.end()) {
            steps.push_back({RowStep::Kind::insert, place, 0, wanted});
            current.insert(current.begin() + place, wanted);
            continue;
        }
        if (found != current.begin() + place) {
            const int from = static_cast<int>(found - current.begin());
            steps.push_back({RowStep::Kind::move, from, place, {}});
            DeviceRow moving = std::move(*found);
            current.erase(found);
            current.insert(current.begin() + place, std::move(moving));
        }
        if (current[i] != wanted) {
            steps.push_back({RowStep::Kind::change, place, 0, wanted});
            current[i] = wanted;
        }
    }
    return steps;
}

}  // namespace app
