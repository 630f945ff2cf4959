#pragma once
// The one record walk of both programs: from the first record to the end
// record, comments shown, member headers read and checked, and after damage
// the forward scan for the next valid header with its skip count. The stub
// walks its own file through DOS and shows what it meets on the console
// (header_reader.cpp); sfxkit walks a file through a bounded window and
// lists, tests or extracts (cli/archive_reader.cpp). Both go through this
// template, so that they cannot differ.
//
// There is no checksum over headers: validity is judged by the value limits
// alone (validateHeader), and a damaged stretch is skipped by scanning
// forward, one byte per read, for the next 1Ah that begins a valid header.
//
// The source, which the walk reads in order:
//   bool read(dos::FarPtr<uint8_t> into, uint16_t count, uint16_t& got)
//       up to count bytes at the current place into into; fewer at the end
//       of the file. False after a read error, which the source has
//       reported: the walk ends.
//   void moveTo(uint32_t place)
//       a failed move is not reported: the next read happens wherever the
//       pointer stands.
//   uint32_t place()
// The sink, told what the walk meets:
//   dos::FarPtr<uint8_t> commentArea()
//       room for a comment's text and a NUL, 256 bytes
//   void comment(dos::FarPtr<uint8_t> text, uint16_t length, uint32_t offset)
//       the bytes of the comment present in the file, NUL behind them
//   void badHeader(uint32_t offset)
//       the record at offset is neither a comment nor a valid header
//   void skipped(uint32_t count, uint32_t offset)
//       the scan found a valid header (or the end record) with its 1Ah at
//       offset; count runs from the bad record's start to the byte after it
//   bool member(uint32_t dataPlace)
//       the walk's header is a valid member's, its packed data at dataPlace;
//       false ends the walk
//   void end(uint32_t offset)
//       the end record
//
// A member whose packed data would carry the next record's place past 4 GiB
// names a place beyond the end of any file; walking on from the wrapped
// 32-bit place would meet the same records again and again. The walk goes
// to the last places a file pointer can take instead, where it finds
// nothing (nor one byte further on for its scan), reports a bad header and
// ends.

#include <stdint.h>
#include <string.h>

#include "archive/header_reader.h"
#include "archive/records.h"
#include "dos/far_ptr.h"

namespace recordwalk {

constexpr uint16_t RECORD_KIND_SIZE = 2;                                     // marker and method (or length)
constexpr uint16_t HEADER_REST_SIZE = MEMBER_HEADER_SIZE - RECORD_KIND_SIZE;  // 27
constexpr uint16_t CANDIDATE_REST_SIZE = MEMBER_HEADER_SIZE - 1;             // 28
// The next record's place once its 32-bit sum has wrapped: this place and the
// one after it lie beyond the end of any file the walk can read.
constexpr uint32_t BEYOND_ANY_FILE = 0xFFFFFFFEu;

template <class Source, class Sink>
class RecordWalk {
public:
    RecordWalk(Source& source, Sink& sink, MemberHeader& header) : source_(source), sink_(sink), header_(header) {}

    // Walks from the record at start until the end record, the end of the
    // file in a scan, a read error, or a sink that stops it.
    void run(uint32_t start) {
        uint32_t nextRecord = start;
        for (;;) {
            source_.moveTo(nextRecord);
            if (!nextMember()) return;
            // Taken before the sink sees the member: extraction lowers a
            // method-8 member's packedSize in memory.
            const uint32_t dataPlace = source_.place();
            nextRecord = dataPlace + header_.packedSize;
            if (nextRecord < dataPlace) nextRecord = BEYOND_ANY_FILE;
            if (!sink_.member(dataPlace)) return;
        }
    }

private:
    dos::FarPtr<uint8_t> headerBytes() { return dos::FarPtr<uint8_t>(reinterpret_cast<uint8_t*>(&header_)); }

    // True with a member's valid header current in header_ and the source
    // just behind it; false when the walk is over.
    bool nextMember() {
        for (;;) {
            const uint32_t recordStart = source_.place();
            resetHeader(header_);
            uint16_t got = 0;
            if (!source_.read(headerBytes(), RECORD_KIND_SIZE, got)) return false;

            if (header_.marker == COMMENT_MARKER) {
                if (!showComment(recordStart)) return false;
                continue;
            }
            if (header_.marker == MEMBER_MARKER) {
                // Short reads are not compared: the reset state makes a cut
                // header invalid (or, with method 0, the end record).
                if (!source_.read(headerBytes() + RECORD_KIND_SIZE, HEADER_REST_SIZE, got)) return false;
                if (validateHeader(header_) != 0) return memberOrEnd(recordStart);
            }
            sink_.badHeader(recordStart);
            return resynchronise(recordStart);
        }
    }

    // The comment whose length byte has just been read.
    bool showComment(uint32_t recordStart) {
        const dos::FarPtr<uint8_t> text = sink_.commentArea();
        uint16_t got = 0;
        if (!source_.read(text, header_.method, got)) return false;
        text[got] = 0;
        sink_.comment(text, got, recordStart);
        return true;
    }

    // Scans forward from one byte after recordStart for the next 1Ah that
    // begins a valid header. Candidates may overlap: after a rejected one
    // the scan goes on with the byte right after its 1Ah.
    bool resynchronise(uint32_t recordStart) {
        source_.moveTo(recordStart + 1);
        for (;;) {
            uint8_t cell = 0;
            uint16_t got = 0;
            if (!source_.read(dos::FarPtr<uint8_t>(&cell), 1, got)) return false;
            if (got == 0) return false;
            if (cell != MEMBER_MARKER) continue;

            const uint32_t candidatePlace = source_.place();
            resetHeader(header_);
            header_.marker = MEMBER_MARKER;
            if (!source_.read(headerBytes() + 1, CANDIDATE_REST_SIZE, got)) return false;
            if (validateHeader(header_) == 0) {
                source_.moveTo(candidatePlace);
                continue;
            }
            sink_.skipped(candidatePlace - recordStart, candidatePlace - 1);
            return memberOrEnd(candidatePlace - 1);
        }
    }

    bool memberOrEnd(uint32_t recordStart) {
        if (header_.method != METHOD_END) return true;
        sink_.end(recordStart);
        return false;
    }

    Source& source_;
    Sink& sink_;
    MemberHeader& header_;
};

}  // namespace recordwalk

// Walks the records from start through source, telling sink what it meets;
// header holds the current header.
template <class Source, class Sink>
void walkRecords(Source& source, Sink& sink, MemberHeader& header, uint32_t start) {
    recordwalk::RecordWalk<Source, Sink>(source, sink, header).run(start);
}
