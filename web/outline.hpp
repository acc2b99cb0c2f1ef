// The page's teller: the walk's chunks, records, texts, point lists, skipped bytes and errors as
// a flat list of nodes in the order of the file, each with the bytes it spans and its parent,
// from which the page draws its tree and marks the bytes of its hex view. A node holds no bytes
// of the file: the page reads them from the file it holds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../dump/walk.hpp"

// What a node stands for. (The page knows them by their names, in this order, which the
// module's tables give it.)
enum class NodeKind : std::uint8_t {
    kFile,        // the file, its header the first 8 bytes
    kChunk,       // a chunk the walk knows, its header and what it holds
    kUnknown,     // a chunk the walk passes over
    kUnexpected,  // a chunk header where the list wanted another kind (detail: what it wanted)
    kRecord,      // a record (record: its place in FileRecords)
    kText,        // a CPRT chunk's text
    kName,        // a DATA chunk's data-file name
    kPoints,      // an envelope's attack (detail 0) or release (detail 1) points
    kPartial,     // the bytes of a point the file ends inside
    kSkip,        // bytes passed over (value: the count claimed)
    kStop,        // where the walk stopped (detail: the Stop; the bytes of the header it read)
};

// One node, as the page reads it in the module's memory: 40 bytes, read through typed arrays laid
// over them (the doubles at 0 and 8, the 32-bit numbers at 16 to 39, the bytes at 32 to 35).
struct Node {
    double offset;          // its first byte
    double length;          // the bytes of the file it spans
    std::int32_t parent;    // the node it stands in; -1 for the file
    std::uint32_t blockId;  // a chunk's identifier
    std::int32_t value;     // a chunk's claimed size, a skip's claimed count, a list's count
    std::int32_t index;     // an envelope's, layer's or wave's number in its list; -1
    NodeKind kind;
    std::uint8_t record;    // a record's place in FileRecords
    std::uint8_t header;    // the bytes of a chunk's header the file holds
    std::uint8_t detail;
    std::int32_t end;       // the node behind the last that stands in it: its own number + 1 for a leaf
};
static_assert(sizeof(Node) == 40, "the page reads a node as 40 bytes");

// The place of Record in FileRecords.
template <typename Record>
constexpr std::uint8_t RecordIndex() {
    std::uint8_t index = 0;
    std::uint8_t found = 0xFF;
    ForEachRecord([&](auto record) {
        using R = decltype(record);
        if (std::is_same_v<R, Record>) found = index;
        ++index;
    });
    return found;
}

// Walked twice over a bank: once only counting its nodes (nodes nullptr), then into a list
// reserved for exactly that many, so that a bank of a million nodes takes 40 MB once and not the
// doubled blocks of a list that grows.
struct OutlineTeller {
    static constexpr bool kTellsSkippedBytes = false;
    std::vector<Node>* nodes;
    std::vector<std::int32_t> open;  // the nodes that hold what comes next, innermost last
    std::uint64_t fileSize;
    std::int32_t count = 0;
    Node scratch{};  // what a counting walk writes instead of a node

    std::int32_t Add(const Node& node) {
        if (nodes != nullptr) nodes->push_back(node);
        return count++;
    }
    Node& Ref(std::int32_t i) { return nodes != nullptr ? (*nodes)[static_cast<std::size_t>(i)] : scratch; }
    // A node that holds others ends where the next one would begin.
    void Close(std::int32_t i) { Ref(i).end = count; }
    std::int32_t Innermost() const { return open.empty() ? -1 : open.back(); }
    Node At(std::uint64_t offset, std::uint64_t length, NodeKind kind) const {
        return Node{static_cast<double>(offset), static_cast<double>(length), Innermost(), 0, 0, -1, kind, 0, 0, 0, count + 1};
    }
    template <typename Record>
    std::int32_t AddRecord(const RecordAt<Record>& record, std::int32_t index = -1) {
        Node node = At(record.offset, record.present, NodeKind::kRecord);
        node.record = RecordIndex<Record>();
        node.index = index;
        return Add(node);
    }
    void OpenChunk(const ChunkAt& chunk) {
        Node node = At(chunk.offset, chunk.present, NodeKind::kChunk);
        node.blockId = chunk.blockId;
        node.value = chunk.size;
        node.header = static_cast<std::uint8_t>(chunk.present);
        open.push_back(Add(node));
    }
    void CloseChunk(std::uint64_t end) {
        Node& chunk = Ref(open.back());
        chunk.length = static_cast<double>(end) - chunk.offset;
        Close(open.back());
        open.pop_back();
    }

    void Start(FffStream&) {
        Node file = At(0, fileSize, NodeKind::kFile);
        file.blockId = kIdFFFF;
        open.push_back(Add(file));
    }
    void OpenFailed(int) {}
    void ReadFailed(std::uint64_t, int) {}
    // What the walk leaves open where it stops, the file among it, ends with the last node.
    int Finish(int status) {
        for (const std::int32_t i : open) Close(i);
        open.clear();
        return status;
    }

    void Header(const ChunkAt& file) {
        Ref(0).value = file.size;
        Ref(0).header = static_cast<std::uint8_t>(file.present);
    }
    // A node of a chunk header alone: where the walk stopped at it, or a chunk it did not expect.
    void AddHeader(const ChunkAt& at, NodeKind kind, std::uint8_t detail) {
        Node node = At(at.offset, at.present, kind);
        node.blockId = at.blockId;
        node.value = at.size;
        node.header = static_cast<std::uint8_t>(at.present);
        node.detail = detail;
        Add(node);
    }
    void Stopped(Stop why, const ChunkAt& at) { AddHeader(at, NodeKind::kStop, static_cast<std::uint8_t>(why)); }
    void End(std::uint64_t) {}

    void Chunk(const ChunkAt& chunk) { OpenChunk(chunk); }
    void ChunkEnd(const ChunkAt&, std::uint64_t end) { CloseChunk(end); }
    void Unknown(const ChunkAt&) { Ref(open.back()).kind = NodeKind::kUnknown; }
    void Skip(std::uint64_t offset, std::int32_t skipCount, std::uint32_t passed) {
        Node node = At(offset, passed, NodeKind::kSkip);
        node.value = skipCount;
        Add(node);
    }

    void Copyright(std::uint64_t offset, std::string_view copyright) { Add(At(offset, copyright.size(), NodeKind::kText)); }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        AddRecord(diskID);
        if (!datName.empty()) Add(At(diskID.offset + diskID.present, datName.size(), NodeKind::kName));
    }

    void Envp(const RecordAt<iw_envp>& head) { AddRecord(head); }
    void Envelope(std::int16_t i, const RecordAt<iw_envp_record>& record) { open.push_back(AddRecord(record, i)); }
    void Points(PointList list, std::uint64_t offset, std::int16_t count) {
        Node node = At(offset, 0, NodeKind::kPoints);
        node.value = count;
        node.detail = list == PointList::kAttack ? 0 : 1;
        open.push_back(Add(node));
    }
    void Point(std::uint16_t, std::uint16_t) {}
    void PointsEnd(PointList, std::uint64_t end, std::string_view partial) {
        Node& list = Ref(open.back());
        list.length = static_cast<double>(end) - list.offset;
        if (!partial.empty()) Add(At(end - partial.size(), partial.size(), NodeKind::kPartial));
        Close(open.back());
        open.pop_back();
    }
    void EnvelopeEnd() {
        Close(open.back());
        open.pop_back();
    }

    void Program(const RecordAt<iw_program>& program) { AddRecord(program); }
    void NestedChunk(Nested, const ChunkAt& chunk) { OpenChunk(chunk); }
    void NestedEnd(Nested, std::uint64_t end) { CloseChunk(end); }
    void Unexpected(Nested expected, const ChunkAt& chunk) { AddHeader(chunk, NodeKind::kUnexpected, static_cast<std::uint8_t>(expected)); }
    void Patch(const RecordAt<iw_patch>& patch) { AddRecord(patch); }
    void Layer(std::int16_t layer, const RecordAt<iw_layer>& record) {
        Ref(open.back()).index = layer;
        AddRecord(record, layer);
    }
    void Wave(std::int16_t wave, const RecordAt<iw_wave>& record) {
        Ref(open.back()).index = wave;
        AddRecord(record, wave);
    }
};
