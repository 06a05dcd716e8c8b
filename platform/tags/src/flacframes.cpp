#include "flacframes.h"

#include "artworkscan.h"
#include "audiospans.h"
#include "scanfile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace {

// How far from its end a stream that does not say how long its frames are
// at most is searched for the last one.
constexpr int64_t kSearchedTail = 1 << 20;
// The frame headers checked from the end before the stream counts as cut:
// a header's checksum can hold by chance inside a frame's data, rarely.
constexpr int kHeadersChecked = 8;
constexpr int kFrameHeaderMin = 6;

// The sizes the STREAMINFO block gives.
struct tagStreamInfo {
    uint32_t maxBlock = 0; // samples
    uint32_t maxFrame = 0; // bytes, 0 unknown
    uint64_t samples = 0;  // in all, 0 unknown
};

struct tagFrameHeader {
    uint64_t first = 0; // the number of its first sample
    uint32_t samples = 0;
};

// CRC-8 of the frame header, polynomial x^8 + x^2 + x + 1.
uint8_t Crc8(const unsigned char* data, int64_t length)
{
    uint8_t crc = 0;
    for (int64_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// CRC-16 of the whole frame, polynomial x^16 + x^15 + x^2 + 1.
uint16_t Crc16(const unsigned char* data, int64_t length)
{
    uint16_t crc = 0;
    for (int64_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

bool ReadStreamInfo(CScanFile& file, tagStreamInfo& info)
{
    const int64_t offset = LeadingTagsEnd(file);
    tagFlacBlock block;
    unsigned char data[18];
    if (!file.holds(offset, "fLaC", 4) || !ReadFlacBlock(file, offset + 4, block) || block.type != 0
        || block.length < sizeof data || !file.readAll(offset + 8, data, int(sizeof data)))
        return false;
    info.maxBlock = uint32_t(data[2]) << 8 | data[3];
    info.maxFrame = BigEndian24(data + 7);
    info.samples = uint64_t(data[13] & 0x0F) << 32 | BigEndian32(data + 14);
    return true;
}

// The block size a header's code gives; p moves past the bytes it takes.
// 0 for the reserved code or a header cut short.
uint32_t BlockSizeOf(int code, const unsigned char* b, int64_t room, int64_t& p)
{
    if (code == 1)
        return 192;
    if (code >= 2 && code <= 5)
        return 576u << (code - 2);
    if (code >= 8)
        return 256u << (code - 8);
    const int bytes = code == 6 ? 1 : code == 7 ? 2 : 0;
    if (bytes == 0 || p + bytes > room)
        return 0;
    const uint32_t size = bytes == 1 ? b[p] : uint32_t(b[p]) << 8 | b[p + 1];
    p += bytes;
    return size + 1;
}

// The frame header at b (room bytes to the end), taken only when its
// checksum holds. fixedBlock: the samples of every frame but the last in a
// stream numbered by frame.
bool ReadFrameHeader(const unsigned char* b, int64_t room, uint32_t fixedBlock, tagFrameHeader& header)
{
    if (room < kFrameHeaderMin || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8 || (b[3] & 0x01))
        return false;
    const int sizeCode = b[2] >> 4, rateCode = b[2] & 0x0F;
    if (rateCode == 0x0F)
        return false;
    // The frame's or its first sample's number, coded as UTF-8 codes a
    // character: as many bytes as the first one has leading ones.
    int ones = 0;
    while (ones < 8 && (b[4] & (0x80 >> ones)))
        ++ones;
    if (ones == 1 || ones == 8)
        return false;
    uint64_t number = b[4] & (0x7F >> ones);
    int64_t p = 5;
    for (int i = 1; i < ones; ++i, ++p) {
        if (p >= room || (b[p] & 0xC0) != 0x80)
            return false;
        number = number << 6 | (b[p] & 0x3F);
    }
    const uint32_t samples = BlockSizeOf(sizeCode, b, room, p);
    p += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (samples == 0 || p >= room || Crc8(b, p) != b[p])
        return false;
    const bool numberedBySample = b[1] & 0x01;
    header.first = numberedBySample ? number : number * fixedBlock;
    header.samples = samples;
    return true;
}

} // namespace

bool FlacFramesCutShort(CScanFile& file)
{
    AudioSpans spans;
    tagStreamInfo info;
    if (!ReadStreamInfo(file, info) || !FindAudioSpans(file, QStringLiteral("FLAC"), spans) || spans.size() != 1)
        return false;
    const int64_t frames = spans[0].length;
    if (frames < kFrameHeaderMin + 2)
        return info.samples != 0;
    const int64_t searched = std::min(frames, info.maxFrame > 0 ? int64_t(info.maxFrame) : kSearchedTail);
    QByteArray tail(searched, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(tail.data());
    if (!file.readAll(spans[0].offset + frames - searched, bytes, int(searched)))
        return false;
    // The last frame ends the stream with the checksum of all of it.
    const uint16_t stored = uint16_t(bytes[searched - 2] << 8 | bytes[searched - 1]);
    int checked = 0;
    for (int64_t at = searched - kFrameHeaderMin; at >= 0 && checked < kHeadersChecked; --at) {
        tagFrameHeader header;
        if (!ReadFrameHeader(bytes + at, searched - at, info.maxBlock, header))
            continue;
        ++checked;
        if (Crc16(bytes + at, searched - 2 - at) == stored)
            return info.samples != 0 && header.first + header.samples != info.samples;
    }
    return true;
}
