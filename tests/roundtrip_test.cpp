// Banks made from a seeded source of numbers, so the same on every run: every field of every
// record set over its whole type, texts of any bytes, counts near their fields' limits, bytes
// behind records. Each is told as JSON by the program and written back by the builder: with every
// size and count left out and the fields of every record in another order, through the program;
// as told, and with each size and count left out alone, in this process. Every time the bytes
// come back, and nothing is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "banks.hpp"
#include "examples/fff_builder.hpp"
#include "fff/records.hpp"
#include "in_process.hpp"
#include "json_render.hpp"
#include "run_program.hpp"
#include "writer/build.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The file the builder writes from document, in this process; and what it told.
std::string BuiltInProcess(const std::string& document, std::string& told) {
    const Built built = BuildInProcess(document);
    EXPECT_EQ(built.status, 0);
    told = built.lines;
    return built.bytes;
}

// Whether key names a count in the table of a record: a count the builder may compute.
bool NamesACount(const FieldInfo* fields, std::size_t count, const std::string& key) {
    for (std::size_t i = 0; i < count; ++i)
        if ((fields[i].role == Role::kCount && fields[i].name == key) || NamesACount(fields[i].nested, fields[i].nestedCount, key)) return true;
    return false;
}
bool IsCount(const std::string& key) {
    bool count = false;
    ForEachRecord([&](auto record) { using Record = decltype(record); count = count || NamesACount(FieldInfos<Record>::kFields.data(), kFieldCount<Record>, key); });
    return count;
}

// The places in document of every size and count the builder may compute, as JSON pointers.
void Computable(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& found) {
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) Computable(value[i], at / i, found);
        return;
    }
    if (!value.is_object()) return;
    for (const auto& [key, member] : value.items()) {
        const bool counted = IsCount(key);
        if (counted || key == "reported_size" || (key == "size" && value.contains("chunk"))) found.push_back(at / key);
        Computable(member, at / key, found);
    }
}

// The document with every size and count left out, and the fields of every record (and of the
// objects inside them) in an order of random's making; an envelope's fields stay before its points.
json Reordered(const json& value, std::mt19937& random, bool inRecord) {
    if (value.is_array()) {
        json list = json::array();
        for (const json& element : value) list.push_back(Reordered(element, random, false));
        return list;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) {
        const bool counted = IsCount(key);
        if (counted || key == "reported_size" || (key == "size" && value.contains("chunk"))) continue;
        keys.push_back(key);
    }
    const bool envelope = value.contains("attack");
    if (inRecord) std::shuffle(keys.begin(), keys.end(), random);
    if (envelope) std::shuffle(keys.begin(), keys.end() - 2, random);
    json object = json::object();
    for (const std::string& key : keys) {
        const bool record = key == "program" || key == "patch" || key == "layer" || key == "wave" || key == "envp" || key == "disk_id";
        object[key] = Reordered(value[key], random, record || inRecord);
    }
    return object;
}

TEST(RoundTrip, GeneratedBanksComeBackWhateverIsLeftOut) {
    std::mt19937 random(20261225);
    Bank bank{random};
    const TempDir dir;
    std::vector<std::string> args{"--json"};
    std::vector<Bytes> files;
    for (std::size_t k = 0; k < kBanks; ++k) {
        files.push_back(bank.Make(k));
        args.push_back("bank-" + std::to_string(k) + ".fff");
        WriteBytes(dir.path + "/" + args.back(), files.back());
    }
    const RunResult told = RunVelmidor(args, {.dir = dir.path});
    ASSERT_EQ(told.status, 0);
    std::istringstream documents(told.out);
    std::size_t k = 0;
    std::size_t leftOutAlone = 0;
    for (std::string line; std::getline(documents, line); ++k) {
        SCOPED_TRACE(args[k + 1]);
        ASSERT_LT(k, kBanks);
        const std::string original = AsText(files[k]);
        std::string stale;
        EXPECT_TRUE(BuiltInProcess(line, stale) == original) << "as told";
        EXPECT_EQ(stale, "");
        const json document = json::parse(line);
        std::vector<json::json_pointer> computable;
        Computable(document, json::json_pointer(), computable);
        ASSERT_GE(computable.size(), 8u);
        // Each left out alone: in a bank of hundreds of them, a share of them spread evenly.
        const std::size_t step = std::max<std::size_t>(1, computable.size() / 40);
        for (std::size_t i = 0; i < computable.size(); i += step) {
            const json::json_pointer& at = computable[i];
            json without = document;
            without[at.parent_pointer()].erase(at.back());
            EXPECT_TRUE(BuiltInProcess(without.dump(), stale) == original) << at.to_string() << " left out";
            EXPECT_EQ(stale, "");
            ++leftOutAlone;
        }
        WriteBytes(dir.path + "/d.json", Text(Reordered(document, random, false).dump()));
        const RunResult built = RunVelmidor({"--build", "d.json", "back.fff"}, {.dir = dir.path});
        EXPECT_EQ(built.err, "");
        EXPECT_EQ(built.status, 0);
        EXPECT_TRUE(ReadWholeFile(dir.path + "/back.fff") == original) << "every size and count left out, the fields in another order";
    }
    EXPECT_EQ(k, kBanks);
    EXPECT_GT(leftOutAlone, 15 * kBanks);
}

}  // namespace
