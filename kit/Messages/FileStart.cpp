/*
 * Writes and reads the file announcement as fixed-width id, batch, size, index and count, then the
 * length-prefixed path; both sides must keep this order.
 */
#include "kit/Messages/FileStart.hpp"

namespace kit {

void FileStart::encode(WireWriter& writer) const
{
    writer.u32(id);
    writer.u32(batch);
    writer.i64(size);
    writer.u16(index);
    writer.u16(count);
    writer.str(relativePath);
}

FileStart FileStart::decode(WireReader& reader)
{
    FileStart start;
    start.id = reader.u32();
    start.batch = reader.u32();
    start.size = reader.i64();
    start.index = reader.u16();
    start.count = reader.u16();
    start.relativePath = reader.str();
    return start;
}

}  // namespace kit
