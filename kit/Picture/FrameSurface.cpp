#include "kit/Picture/FrameSurface.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <unordered_set>

#include "kit/Picture/RectDecoder.hpp"
#include "kit/Util/WorkerPool.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

using Rect = FrameSurface::Rect;
using Painted = RectDecoder::Painted;

Rect rectOf(const FrameRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

bool overlaps(const FrameRect& a, const FrameRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Whether the rects come as tiles usually do: left to right along bands of
// rows, the bands from top to bottom, each rect spanning its band's rows.
// Such rects never overlap, which this finds in one pass; others need the
// sweep below.
bool inBands(const std::vector<const FrameRect*>& rects)
{
    int bandTop = 0;
    int bandBottom = 0;
    int right = 0;
    for (const FrameRect* r : rects) {
        const int top = r->y;
        const int bottom = top + r->height;
        if (top == bandTop && bottom == bandBottom && r->x >= right) {
            right = r->x + r->width;
        } else if (top >= bandBottom) {
            bandTop = top;
            bandBottom = bottom;
            right = r->x + r->width;
        } else {
            return false;
        }
    }
    return true;
}

// Whether any two of the rects overlap, in O(n log n) for any number of
// rects: a sweep from top to bottom that keeps the rects crossing the
// current line ordered by their left edge. Rects that only touch do not
// overlap, so at each line the rects that end there leave before those that
// start there come in.
bool anyOverlap(const std::vector<const FrameRect*>& rects)
{
    if (inBands(rects)) {
        return false;
    }
    struct Edge
    {
        int y;
        bool opens;
        const FrameRect* rect;
    };
    std::vector<Edge> edges;
    edges.reserve(rects.size() * 2);
    for (const FrameRect* r : rects) {
        edges.push_back(Edge{r->y, true, r});
        edges.push_back(Edge{r->y + r->height, false, r});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.y != b.y ? a.y < b.y : (!a.opens && b.opens);
    });
    // The open rects' spans across, by left edge; they never overlap.
    std::map<int, int> open;
    for (const Edge& edge : edges) {
        const int left = edge.rect->x;
        const int right = left + edge.rect->width;
        if (!edge.opens) {
            open.erase(left);
            continue;
        }
        const auto next = open.lower_bound(left);
        if (next != open.end() && next->first < right) {
            return true;
        }
        if (next != open.begin() && std::prev(next)->second > left) {
            return true;
        }
        open.emplace(left, right);
    }
    return false;
}

// Whether the pairwise disjoint `drawable` rects cover all of `stale`.
bool covered(const Rect& stale, const std::vector<const FrameRect*>& drawable)
{
    const std::int64_t minX = stale.x;
    const std::int64_t minY = stale.y;
    const std::int64_t maxX = minX + stale.width;
    const std::int64_t maxY = minY + stale.height;
    std::int64_t area = (maxX - minX) * (maxY - minY);
    if (area <= 0 || drawable.empty()) {
        return false;
    }
    for (const FrameRect* r : drawable) {
        const std::int64_t w =
            std::min<std::int64_t>(maxX, r->x + r->width) - std::max<std::int64_t>(minX, r->x);
        const std::int64_t h =
            std::min<std::int64_t>(maxY, r->y + r->height) - std::max<std::int64_t>(minY, r->y);
        if (w > 0 && h > 0) {
            area -= w * h;
        }
    }
    return area == 0;
}

std::optional<Rect> intersection(const Rect& a, const FrameRect& b)
{
    const int x0 = std::max(a.x, int{b.x});
    const int y0 = std::max(a.y, int{b.y});
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Sides are at most 65535 (FrameSurface::make), so every field fits 16 bits.
std::uint64_t keyOf(const Rect& r)
{
    return static_cast<std::uint64_t>(r.x & 0xFFFF) |
           static_cast<std::uint64_t>(r.y & 0xFFFF) << 16 |
           static_cast<std::uint64_t>(r.width & 0xFFFF) << 32 |
           static_cast<std::uint64_t>(r.height & 0xFFFF) << 48;
}

// The logical processors listed in a sysfs CPU list such as "0-7,16".
std::optional<int> countCpuList(const std::string& list)
{
    int count = 0;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        const std::string part = list.substr(pos, comma - pos);
        const std::size_t dash = part.find('-');
        try {
            if (dash == std::string::npos) {
                (void)std::stoi(part);
                count += 1;
            } else {
                count += std::stoi(part.substr(dash + 1)) - std::stoi(part.substr(0, dash)) + 1;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        pos = comma + 1;
    }
    return count;
}

// On machines with two kinds of cores, the kernel lists the fast ones here.
std::optional<int> performanceCores()
{
    std::ifstream file("/sys/devices/cpu_core/cpus");
    std::string list;
    if (!file || !std::getline(file, list)) {
        return std::nullopt;
    }
    return countCpuList(list);
}

}  // namespace

FrameSurface::FrameSurface(int width, int height, WorkerPool& pool, std::vector<Buffer> buffers)
    : m_width(width), m_height(height), m_pool(pool), m_buffers(std::move(buffers))
{}

std::shared_ptr<FrameSurface> FrameSurface::make(int width, int height)
{
    return make(width, height, WorkerPool::shared());
}

std::shared_ptr<FrameSurface> FrameSurface::make(int width, int height, WorkerPool& pool)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        return nullptr;
    }
    try {
        std::vector<Buffer> buffers;
        for (int i = 0; i < 2; ++i) {
            auto surface = PixelSurface::make(width, height);
            if (!surface) {
                return nullptr;
            }
            buffers.push_back(Buffer{std::move(surface), {}, 0});
        }
        return std::shared_ptr<FrameSurface>(
            new FrameSurface(width, height, pool, std::move(buffers)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<PixelSurface> FrameSurface::surface() const
{
    std::lock_guard lock(m_mutex);
    return m_buffers[m_front].surface;
}

std::size_t FrameSurface::bufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_buffers.size();
}

void FrameSurface::setOutsideReadWait(std::chrono::milliseconds wait)
{
    std::lock_guard lock(m_mutex);
    m_outsideReadWait = wait;
}

Bytes FrameSurface::pixels() const { return surface()->copyPixels(); }

std::size_t FrameSurface::chooseBack(std::vector<Buffer>& buffers, std::size_t front) const
{
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (i != front) {
            candidates.push_back(i);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return buffers[a].written < buffers[b].written;
    });
    for (std::size_t i : candidates) {
        if (!buffers[i].surface->isInUse()) {
            return i;
        }
    }
    if (buffers.size() < 3) {
        if (auto surface = PixelSurface::make(m_width, m_height)) {
            buffers.push_back(Buffer{std::move(surface), {Rect{0, 0, m_width, m_height}}, 0});
            return buffers.size() - 1;
        }
    }
    // Every other buffer is shown somewhere: paint the oldest anyway. Its
    // lock makes readers wait for the whole frame.
    return candidates.front();
}

void FrameSurface::addStale(std::vector<Rect>& stale, const std::vector<Rect>& changed) const
{
    const Rect whole{0, 0, m_width, m_height};
    if (stale.size() == 1 && stale.front() == whole) {
        // Stays the whole picture whatever is added.
        return;
    }
    std::unordered_set<std::uint64_t> keys;
    keys.reserve(stale.size() + changed.size());
    for (const Rect& r : stale) {
        keys.insert(keyOf(r));
    }
    for (const Rect& r : changed) {
        if (keys.insert(keyOf(r)).second) {
            stale.push_back(r);
        }
    }
    if (stale.size() < 2) {
        return;
    }
    std::int64_t area = 0;
    for (const Rect& r : stale) {
        area += std::int64_t{r.width} * r.height;
    }
    if (stale.size() > kMaxStaleRects || area >= std::int64_t{m_width} * m_height) {
        stale.assign(1, whole);
    }
}

FrameSurface::Applied FrameSurface::apply(const std::vector<FrameRect>& rects, std::stop_token stop)
{
    std::vector<Buffer> buffers;
    std::size_t front = 0;
    std::size_t back = 0;
    std::int64_t generation = 0;
    std::chrono::milliseconds outsideReadWait{};
    try {
        {
            std::lock_guard lock(m_mutex);
            buffers = m_buffers;
            front = m_front;
            generation = m_generation;
            outsideReadWait = m_outsideReadWait;
        }
        back = front;
        back = chooseBack(buffers, front);
        const std::shared_ptr<PixelSurface> frontSurface = buffers[front].surface;
        const std::shared_ptr<PixelSurface> backSurface = buffers[back].surface;
        const auto drawable = RectDecoder::drawable(rects, m_width, m_height);
        const bool disjoint = !anyOverlap(drawable);
        std::int64_t drawnArea = 0;
        for (const FrameRect* r : drawable) {
            drawnArea += r->area();
        }
        // Disjoint rects that tile the picture cover every stale region,
        // however many there are (a keyframe in tiles); otherwise coverage is
        // worked out region by region for up to one batch of rects.
        const bool tilesAll =
            disjoint && drawnArea == std::int64_t{m_width} * std::int64_t{m_height};
        const bool testsCover = disjoint && drawable.size() <= kMaxBatch;

        Applied result;
        result.surface = backSurface;
        result.changed.reserve(drawable.size());
        // The display server may still read a buffer that was shown: it is
        // painted once the server is done.
        (void)backSurface->waitForOutsideReads(stop, outsideReadWait);
        {
            // The back exclusively and the front shared, for the whole paint,
            // taken in address order: buffers swap roles from frame to frame,
            // so any order by role would run both ways. Holding the front
            // shared blocks nobody, as only apply() ever writes a buffer.
            std::optional<PixelSurface::WriteAccess> backAccess;
            std::optional<PixelSurface::ReadAccess> frontAccess;
            if (std::less<>()(frontSurface.get(), backSurface.get())) {
                frontAccess.emplace(*frontSurface);
                backAccess.emplace(*backSurface);
            } else {
                backAccess.emplace(*backSurface);
                frontAccess.emplace(*frontSurface);
            }
            const PixelSurface::WriteAccess& target = *backAccess;
            const std::size_t stride = target.bytesPerRow();

            const auto copyFromFront = [&](const std::vector<Rect>& regions) {
                const std::uint8_t* source = frontAccess->data();
                const std::size_t sourceStride = frontAccess->bytesPerRow();
                for (const Rect& r : regions) {
                    const int x0 = std::max(r.x, 0);
                    const int y0 = std::max(r.y, 0);
                    const int x1 = std::min(r.x + r.width, m_width);
                    const int y1 = std::min(r.y + r.height, m_height);
                    if (x1 <= x0 || y1 <= y0) {
                        continue;
                    }
                    const auto bytes = static_cast<std::size_t>(x1 - x0) * 4;
                    for (int y = y0; y < y1; ++y) {
                        const auto row = static_cast<std::size_t>(y);
                        const std::size_t column = static_cast<std::size_t>(x0) * 4;
                        std::memcpy(target.data() + row * stride + column,
                                    source + row * sourceStride + column, bytes);
                    }
                }
            };

            // Stale regions that this frame paints over completely need no
            // copy, unless a rect fails to cover its part of them.
            std::vector<Rect> deferred;
            std::vector<Rect> copyNow;
            for (const Rect& r : buffers[back].stale) {
                (tilesAll || (testsCover && covered(r, drawable)) ? deferred : copyNow)
                    .push_back(r);
            }
            copyFromFront(copyNow);
            // Puts the older picture back where `r` lies in a deferred
            // region. With the picture tiled every stale region is deferred
            // and the rest of the back equals the front, so all of `r` is
            // copied, whatever the number of regions.
            const auto restoreUnder = [&](const FrameRect& r) {
                std::vector<Rect> under;
                if (tilesAll) {
                    under.push_back(rectOf(r));
                } else {
                    for (const Rect& d : deferred) {
                        if (auto part = intersection(d, r)) {
                            under.push_back(*part);
                        }
                    }
                }
                copyFromFront(under);
                return !under.empty();
            };

            std::vector<Painted> painted;
            // No encoding is 0.
            std::uint8_t lastEncoding = 0;
            const auto paintOne = [&](const std::vector<const FrameRect*>& batch, std::size_t i) {
                const FrameRect& r = *batch[i];
                std::uint8_t* at = target.data() + static_cast<std::size_t>(r.y) * stride +
                                   static_cast<std::size_t>(r.x) * 4;
                painted[i] = RectDecoder::paint(r, at, stride);
            };
            const auto flush = [&](std::vector<const FrameRect*>& batch) {
                if (batch.empty()) {
                    return;
                }
                painted.assign(batch.size(), Painted::failed);
                std::int64_t area = 0;
                bool jpeg = false;
                for (const FrameRect* r : batch) {
                    area += r->area();
                    jpeg = jpeg || r->encoding == proto::kEncJpeg;
                }
                const auto each = [&](std::size_t i) { paintOne(batch, i); };
                if (batch.size() == 1 || area < kParallelPixels) {
                    for (std::size_t i = 0; i < batch.size(); ++i) {
                        each(i);
                    }
                } else {
                    const std::size_t workers =
                        jpeg ? std::min(batch.size(), static_cast<std::size_t>(jpegThreads()))
                             : batch.size();
                    m_pool.run(batch.size(), workers, each);
                }
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    const FrameRect& r = *batch[i];
                    result.changed.push_back(rectOf(r));
                    if (painted[i] == Painted::failed) {
                        ++result.failures;
                    } else {
                        // A frame has runs of one encoding; the set is
                        // searched only where it changes.
                        if (r.encoding != lastEncoding) {
                            result.encodings.insert(r.encoding);
                            lastEncoding = r.encoding;
                        }
                    }
                    if (painted[i] == Painted::whole) {
                        continue;
                    }
                    // Put the older picture under what the rect's data left
                    // out, then the rect on top again.
                    if (restoreUnder(r)) {
                        each(i);
                    }
                }
                batch.clear();
            };

            std::vector<const FrameRect*> batch;
            if (disjoint) {
                // In order, in batches of the largest size; a stop leaves the
                // rest unpainted, showing the previous picture.
                std::size_t done = 0;
                while (done < drawable.size() && !stop.stop_requested()) {
                    const std::size_t end = std::min(done + kMaxBatch, drawable.size());
                    batch.assign(drawable.begin() + static_cast<std::ptrdiff_t>(done),
                                 drawable.begin() + static_cast<std::ptrdiff_t>(end));
                    flush(batch);
                    done = end;
                }
                if (done == 0) {
                    copyFromFront(deferred);
                } else {
                    for (std::size_t i = done; i < drawable.size(); ++i) {
                        restoreUnder(*drawable[i]);
                    }
                }
            } else {
                for (const FrameRect* r : drawable) {
                    const bool joins =
                        batch.empty() ||
                        (batch.size() < kMaxBatch &&
                         std::none_of(batch.begin(), batch.end(),
                                      [&](const FrameRect* b) { return overlaps(*b, *r); }));
                    if (!joins) {
                        flush(batch);
                        if (stop.stop_requested()) {
                            break;
                        }
                    }
                    batch.push_back(r);
                }
                // Nothing was deferred: what a stop left unpainted was
                // brought up to date before painting.
                if (!stop.stop_requested()) {
                    flush(batch);
                }
            }
        }

        const std::int64_t next = generation + 1;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            if (i != back) {
                addStale(buffers[i].stale, result.changed);
            }
        }
        buffers[back].stale.clear();
        buffers[back].written = next;
        {
            std::lock_guard lock(m_mutex);
            m_buffers = std::move(buffers);
            m_front = back;
            m_generation = next;
        }
        return result;
    } catch (const std::bad_alloc&) {
        // The back buffer may be half painted: it must be brought up to date
        // in full before it is used again. The front stays as it was.
        std::lock_guard lock(m_mutex);
        if (back != front && back < m_buffers.size()) {
            m_buffers[back].stale.assign(1, Rect{0, 0, m_width, m_height});
        }
        return Applied{m_buffers[m_front].surface, {}, 0, {}};
    }
}

int FrameSurface::jpegThreadsFor(int activeProcessors, std::optional<int> performanceCores)
{
    if (!performanceCores || *performanceCores <= 0) {
        return std::max(activeProcessors, 1);
    }
    if (activeProcessors <= 0) {
        return 1;
    }
    return std::min(activeProcessors, *performanceCores);
}

int FrameSurface::jpegThreads()
{
    static const int threads =
        jpegThreadsFor(static_cast<int>(WorkerPool::activeProcessors()), performanceCores());
    return threads;
}

}  // namespace kit
