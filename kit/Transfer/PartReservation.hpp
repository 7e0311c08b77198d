#pragma once

#include <optional>
#include <string>

namespace kit {

// A part file's name held for a file that has been admitted but not written
// yet. Its part file takes the name only with its first bytes, so without the
// hold a file admitted later could choose the same name and, writing first,
// take it: names would go by the order of the first bytes, not of admission.
// TransferNames counts a held name as taken. The hold is known to this
// process only; another program can still take the name, and then the part
// file takes the next free one when it is named (a link never replaces).
//
// Move-only; the name is let go by release() or on destruction. Every member
// is safe from any thread.
class PartReservation
{
public:
    // Holds nothing.
    PartReservation() = default;
    ~PartReservation();
    PartReservation(PartReservation&& other) noexcept;
    PartReservation& operator=(PartReservation&& other) noexcept;
    PartReservation(const PartReservation&) = delete;
    PartReservation& operator=(const PartReservation&) = delete;

    // Holds `partName` in the folder open as `folder`; nothing when it is
    // held already. A folder that cannot be told apart from others (fstat
    // fails) gives a hold of nothing.
    static std::optional<PartReservation> take(int folder, const std::string& partName);
    // Whether `partName` is held in the folder open as `folder`.
    static bool isHeld(int folder, const std::string& partName);

    void release();

private:
    explicit PartReservation(std::string key) : m_key(std::move(key)) {}

    // The folder's device and inode and the name; empty when nothing is held.
    std::string m_key;
};

}  // namespace kit
