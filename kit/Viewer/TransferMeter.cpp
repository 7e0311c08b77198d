/*
 * Builds the transfer line from progress reports, keeping one Run per direction between calls.
 * Each report adds a sample of the run's byte count at the clock's time. The rate comes from the
 * oldest kept sample, and the time left comes from that rate. Sending reports count the whole
 * batch; receiving reports count one file, so the run adds up the totals of finished files. Some
 * receiving reports return the last view unchanged, and ended and reset drop runs so that the next
 * report starts anew.
 */
#include "kit/Viewer/TransferMeter.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "kit/Util/Decimal.hpp"
#include "kit/Util/Graphemes.hpp"

namespace kit {

namespace {

constexpr std::string_view kSeparator = " \u00B7 ";
constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
// Samples older than this many seconds are dropped; a rate waits kRateDelay seconds into a run and
// needs kMinRateSpan seconds of samples.
constexpr double kRateWindow = 5.0;
constexpr double kRateDelay = 2.0;
constexpr double kMinRateSpan = 1.0;

struct Scaled
{
    int tier;
    double value;
};

// 1536 bytes gives tier 1, value 1.5; the tier stops at 4, so larger amounts stay in TB.
Scaled scale(std::int64_t bytes)
{
    if (bytes < 1024) {
        return {0, static_cast<double>(bytes)};
    }
    double value = static_cast<double>(bytes) / 1024;
    int tier = 1;
    while (value >= 1024 && tier < 4) {
        value /= 1024;
        ++tier;
    }
    return {tier, value};
}

// One scaled number: whole bytes, or one decimal below 10 in a larger unit,
// the decimals chosen before rounding half away from zero.
std::string number(double value, int tier, std::string_view decimalSeparator)
{
    if (tier == 0) {
        return decimalText(static_cast<std::int64_t>(value));
    }
    // Decimals are chosen from the unrounded value: 9.96 keeps one and rounds to "10.0".
    const int decimals = value < 10 ? 1 : 0;
    const double factor = decimals == 1 ? 10.0 : 1.0;
    const double rounded = std::round(value * factor) / factor;
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    if (auto dot = text.find('.'); dot != std::string::npos) {
        text.replace(dot, 1, decimalSeparator);
    }
    return text;
}

bool isBlank(std::string_view text, std::size_t from, std::size_t to)
{
    // A cluster is blank when its first code point is horizontal white space.
    if (from >= to) {
        return false;
    }
    UChar32 c = 0;
    auto offset = static_cast<int32_t>(from);
    // c comes out negative for an ill-formed sequence, which counts as not blank.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<int32_t>(to),
            c);
    return c >= 0 && u_isblank(c);
}

}  // namespace

TransferMeter::TransferMeter(std::shared_ptr<MonotonicClock> clock, std::string decimalSeparator)
    : m_clock(std::move(clock)), m_decimalSeparator(std::move(decimalSeparator))
{}

TransferMeter::View TransferMeter::progress(bool outgoing, std::string_view name, int index,
                                            int count, std::int64_t done, std::int64_t total)
{
    const double now = m_clock->now();
    std::optional<Run>& slot = outgoing ? m_sending : m_receiving;
    auto newRun = [&] {
        Run run;
        run.started = now;
        run.index = index;
        run.fileTotal = total;
        run.lastDone = done;
        return run;
    };

    Run run;
    std::int64_t b = done;
    if (outgoing) {
        // Sending counts the whole batch, so an earlier index or a smaller count means a new
        // batch.
        if (!slot || index < slot->index || done < slot->lastDone) {
            run = newRun();
        } else {
            run = *slot;
            run.fileTotal = total;
            run.lastDone = done;
        }
    } else if (!slot) {  // NOLINT(bugprone-branch-clone): each case in its order
        run = newRun();
    } else if (index > slot->index && done == 0 && (total != 0 || !slot->opened.contains(index))) {
        // A later file has only just opened; an empty one is counted only on
        // its second report so that it does not flash past.
        if (total == 0) {
            slot->opened.insert(index);
        }
        // The run is left as it was, so this report adds no sample.
        return slot->view;
    } else if (index < slot->index && done >= total) {
        // A complete report for an earlier file changes nothing; an incomplete one starts a new
        // run.
        return slot->view;
    } else if (index < slot->index) {
        run = newRun();
    } else if (index == slot->index) {
        run = *slot;
        run.fileTotal = total;
        run.lastDone = done;
        // b counts the batch: bytes of the files finished before this one plus this file's bytes.
        b = run.finished + done;
    } else {
        run = *slot;
        // Moving on adds the previous file's total: file 0 of 1000 bytes, then file 1 at 200,
        // gives b = 1200.
        run.finished += run.fileTotal;
        run.index = index;
        run.opened.erase(index);
        run.fileTotal = total;
        run.lastDone = done;
        b = run.finished + done;
    }

    const bool hadTwo = run.samples.size() >= 2;
    run.samples.push_back({now, b});
    if (hadTwo) {
        // Keeps at least two samples and drops the oldest while the next is already outside the
        // window, so the oldest kept lies at or just before the window's start.
        while (run.samples.size() > 2 && run.samples[1].at <= now - kRateWindow) {
            run.samples.erase(run.samples.begin());
        }
    }

    double rate = 0;
    // No rate once everything is in; receiving goes on while later files remain.
    const bool moreToCome = done < total || (!outgoing && index + 1 < count);
    if (moreToCome) {
        const Sample& oldest = run.samples.front();
        const double span = now - oldest.at;
        if (span >= kMinRateSpan && now - run.started >= kRateDelay) {
            // Samples at 0 s with 0 bytes, then now at 4 s with 2 MB, give 0.5 MB a second.
            rate = static_cast<double>(b - oldest.bytes) / span;
        }
    }

    const double fileFraction =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                  : 1.0;
    // Receiving counts whole files: index 1 of 4 at half done gives 1.5 / 4 = 0.375.
    const double fraction =
        outgoing ? fileFraction : std::clamp((index + fileFraction) / std::max(count, 1), 0.0, 1.0);

    std::string text = outgoing ? "Sending" : "Receiving";
    text += ' ';
    const std::size_t nameStart = text.size();
    text += shortName(name);
    const std::size_t nameSize = text.size() - nameStart;
    if (count >= 2) {
        text += " (" + decimalText(index + 1) + " of " + decimalText(count) + ")";
    }
    text += kSeparator;
    text += amount(done, total);
    if (rate > 0) {
        text += kSeparator;
        // The cap keeps the conversion within std::int64_t.
        text += size(static_cast<std::int64_t>(std::min(rate, 9e18)), m_decimalSeparator) + "/s";
        // total - done is what remains only when it covers the rest of the batch: always when
        // sending, and on the last file when receiving.
        if (outgoing || index + 1 >= count) {
            const double remaining = static_cast<double>(total - done) / rate;
            if (auto estimate = left(remaining)) {
                text += kSeparator;
                text += *estimate;
            }
        }
    }

    run.view = View{std::move(text), fraction, nameStart, nameSize};
    slot = std::move(run);
    return slot->view;
}

void TransferMeter::ended(bool outgoing) { (outgoing ? m_sending : m_receiving).reset(); }

void TransferMeter::reset()
{
    m_sending.reset();
    m_receiving.reset();
}

std::string TransferMeter::size(std::int64_t bytes, std::string_view decimalSeparator)
{
    const Scaled scaled = scale(bytes);
    return number(scaled.value, scaled.tier, decimalSeparator) + " " + kUnits[scaled.tier];
}

std::string TransferMeter::amount(std::int64_t done, std::int64_t total) const
{
    const std::string whole = size(total, m_decimalSeparator);
    if (done <= 0) {
        return "0 of " + whole;
    }
    const Scaled doneScaled = scale(done);
    const Scaled totalScaled = scale(total);
    // In the same unit, the unit is written once, as in "1.5 of 3.0 MB"; otherwise both amounts
    // carry theirs, as in "512 KB of 2.0 MB".
    const std::string part = doneScaled.tier == totalScaled.tier
                                 ? number(doneScaled.value, doneScaled.tier, m_decimalSeparator)
                                 : size(done, m_decimalSeparator);
    return part + " of " + whole;
}

std::optional<std::string> TransferMeter::left(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 360000) {
        return std::nullopt;
    }
    // Rounded up to five seconds: 12.3 s gives 15; 57 s gives 60 and goes on to minutes.
    const auto s = static_cast<std::int64_t>(std::ceil(seconds / 5) * 5);
    if (s <= 59) {
        return "about " + decimalText(std::max<std::int64_t>(s, 5)) + " s left";
    }
    const auto m = static_cast<std::int64_t>(std::round(seconds / 60));
    if (m <= 59) {
        return "about " + decimalText(m) + " min left";
    }
    // 7500 s is 125 min, written "about 2 h 5 min left".
    const std::int64_t h = m / 60;
    const std::int64_t r = m % 60;
    if (r == 0) {
        return "about " + decimalText(h) + " h left";
    }
    return "about " + decimalText(h) + " h " + decimalText(r) + " min left";
}

std::string TransferMeter::shortName(std::string_view name)
{
    const std::vector<std::size_t> cuts = graphemeBoundaries(name);
    const std::size_t characters = cuts.size() - 1;
    if (characters <= 40) {
        return std::string(name);
    }
    std::size_t first = 0;
    // Keeps the first 23 clusters, without blank ones at either end.
    std::size_t last = 23;
    while (first < last && isBlank(name, cuts[first], cuts[first + 1])) {
        ++first;
    }
    while (last > first && isBlank(name, cuts[last - 1], cuts[last])) {
        --last;
    }
    std::string result(name.substr(cuts[first], cuts[last] - cuts[first]));
    result += "\u2026";
    result += name.substr(cuts[characters - 17]);
    return result;
}

}  // namespace kit
