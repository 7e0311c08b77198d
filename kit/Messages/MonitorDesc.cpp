/*
 * Writes a monitor's name, origin, size and primary flag, and reads them back in the same order.
 * Only the name is filtered on reading, through cleanName with kNameLength; the signed coordinates
 * are taken as sent.
 */
#include "kit/Messages/MonitorDesc.hpp"

#include "kit/Util/TextCleaning.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

void MonitorDesc::encode(WireWriter& writer) const
{
    writer.str(name);
    writer.i32(x);
    writer.i32(y);
    writer.i32(width);
    writer.i32(height);
    writer.boolean(primary);
}

MonitorDesc MonitorDesc::decode(WireReader& reader)
{
    MonitorDesc m;
    m.name = cleanName(reader.str(), kNameLength, "");
    m.x = reader.i32();
    m.y = reader.i32();
    m.width = reader.i32();
    m.height = reader.i32();
    m.primary = reader.boolean();
    return m;
}

}  // namespace kit
