/*
 * Fixes the JSON text of file entries, folder listings and storage forms down to the byte. ToJson
 * builds a value, WriteJson writes the text directly and WriteJsonParts delivers it in pieces, and
 * the tests hold the last two against the dump of the first. Literal texts pin the keys, their
 * order and the treatment of empty values. Inside a listing some fields of an entry are blanked,
 * whereas an entry written by itself or in a sub-folder answer keeps them.
 */
#include "msg/fileinfo.hpp"

#include <gtest/gtest.h>

#include "storage/form.hpp"

namespace pellix::msg {
namespace {

// A default entry still writes every key, and its unset time becomes the first instant of year 1
// instead of null or an empty string.
TEST(FileInfoJson, AlwaysCarriesAllEightKeysInOrder) {
    FileInfo empty;
    EXPECT_EQ(util::DumpJson(ToJson(empty)),
              R"({"file_id":"","path":"","name":"","size":0,"modified":"0001-01-01T00:00:00Z",)"
              R"("is_folder":false,"ptype":0,"raw_url":""})");

    FileInfo f;
    f.FileId = "id";
    f.Path = "/a/b.txt";
    f.Name = "b.txt";
    f.Size = 12;
    // The offset moves the printed clock time and not the instant: 13:05:09 UTC is written as
    // 15:05:09 with +02:00. The half second appears as .5, without trailing zeros.
    f.Modified = util::Time{.unixSeconds = 1712495109, .nanos = 500000000, .offsetSeconds = 7200};
    f.IsFolder = false;
    f.Ptype = 4;
    f.RawUrl = "http://h/fd/a/b.txt";
    EXPECT_EQ(util::DumpJson(ToJson(f)),
              R"({"file_id":"id","path":"/a/b.txt","name":"b.txt","size":12,)"
              R"("modified":"2024-04-07T15:05:09.5+02:00","is_folder":false,"ptype":4,)"
              R"("raw_url":"http://h/fd/a/b.txt"})");

    FileInfo back;
    ASSERT_TRUE(FromJson(ToJson(f), back));
    // Comparing the dumped texts covers all eight keys at once, including the fraction and the
    // offset of the time.
    EXPECT_EQ(util::DumpJson(ToJson(back)), util::DumpJson(ToJson(f)));
}

// Nothing is converted on the way in: an array is no entry, "12" is no number, and the time has to
// parse.
TEST(FileInfoJson, DecodingRejectsWrongTypes) {
    FileInfo f;
    EXPECT_FALSE(FromJson(util::Json::array(), f));
    EXPECT_FALSE(FromJson(util::Json{{"size", "12"}}, f));
    EXPECT_FALSE(FromJson(util::Json{{"modified", "yesterday"}}, f));
}

// Gives the text of the direct writer, for comparison with DumpJson over ToJson.
std::string written(const ListFileResp& r) {
    util::JsonWriter w;
    WriteJson(w, r);
    return w.Take();
}

// A missing list and a list with no entries both come out as null, and only one with at least one
// entry is an array.
TEST(ListFileRespJson, EmptyFolderListIsNull) {
    ListFileResp r;
    EXPECT_EQ(util::DumpJson(ToJson(r)), R"({"list":null,"topmd":"","readme":""})");
    EXPECT_EQ(written(r), R"({"list":null,"topmd":"","readme":""})");
    r.List = std::make_shared<const std::vector<FileInfo>>();
    EXPECT_EQ(util::DumpJson(ToJson(r)), R"({"list":null,"topmd":"","readme":""})");
    EXPECT_EQ(written(r), R"({"list":null,"topmd":"","readme":""})");
    r.List = std::make_shared<const std::vector<FileInfo>>(1);
    EXPECT_TRUE(ToJson(r)["list"].is_array());
}

// The list answer is written without building a Json value; whatever the
// names hold, its bytes must stay those of the general form, and the view
// shows no file id, raw address or preview kind of the listed entries.
TEST(ListFileRespJson, WrittenBytesEqualTheDumpedValue) {
    // The names cover escapes, control characters, multi-byte text and several kinds of malformed
    // UTF-8. The control row passes its length of 17 because it holds a zero byte, at which a
    // plain C string would end.
    const std::string names[] = {
        "plain.txt",
        "quote\"and\\back\\\"",
        std::string("ctl\x00\x01\x1f\x7f\b\f\ttab\nnl\r", 17),
        "\xe4\xb8\xad\xe6\x96\x87 \xc3\xbc \xf0\x9f\x98\x80",
        "bad \xff\xfe\x80 end",
        "overlong \xc0\xaf and surrogate \xed\xa0\x80",
        "cut short \xe4\xb8",
        "",
    };
    // The times cover the unset value, a short and a nine-digit fraction, a negative offset with a
    // half hour, and the second before 1970.
    const util::Time times[] = {
        util::Time{},
        util::Time{.unixSeconds = 1712495109, .nanos = 500'000'000, .offsetSeconds = 7200},
        util::Time{.unixSeconds = 1712495109, .nanos = 1, .offsetSeconds = -(9 * 3600 + 30 * 60)},
        util::Time{.unixSeconds = -1, .nanos = 0, .offsetSeconds = 0},
    };
    auto entries = std::make_shared<std::vector<FileInfo>>();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        FileInfo f;
        // The id, the preview kind and the raw address get real values here, so that their
        // blanking in the listing can be seen.
        f.FileId = "id-" + std::to_string(i);
        f.Path = "/docs/" + names[i];
        f.Name = names[i];
        // Covers a negative size and sizes beyond 32 bits: the second entry has 1 << 40, which is
        // 1099511627776.
        f.Size = i == 0 ? -1 : static_cast<std::int64_t>(i) << 40;
        f.Modified = times[i % std::size(times)];
        f.IsFolder = i % 2 == 1;
        f.Ptype = 3;
        f.RawUrl = "http://h/fd/docs/x";
        entries->push_back(std::move(f));
    }
    const ListFileResp r{entries, "top \"md\"\n", "readme \xff"};

    const std::string bytes = written(r);
    EXPECT_EQ(bytes, util::DumpJson(ToJson(r)));
    // The equality above would also hold if both forms were wrong in the same way, so the start
    // and the end are checked against literals. The end also shows that an invalid byte becomes
    // U+FFFD, the bytes EF BF BD.
    EXPECT_TRUE(bytes.starts_with(
        R"({"list":[{"file_id":"","path":"/docs/plain.txt","name":"plain.txt","size":-1,)"
        R"("modified":"0001-01-01T00:00:00Z","is_folder":false,"ptype":0,"raw_url":""},)"
        R"({"file_id":"","path":"/docs/quote\"and\\back\\\"","name":"quote\"and\\back\\\"",)"))
        << bytes;
    EXPECT_TRUE(bytes.ends_with(R"("topmd":"top \"md\"\n","readme":"readme )" "\xEF\xBF\xBD\"}")) << bytes;

    // An entry written alone has no fields blanked, so it is compared with its own ToJson.
    for (const FileInfo& f : *entries) {
        util::JsonWriter w;
        WriteJson(w, f);
        EXPECT_EQ(w.Text(), util::DumpJson(ToJson(f)));
    }
}

// Streamed listings leave in parts; joined, at any part size, they are the
// bytes of the whole, and each part but the last reaches the size asked.
TEST(ListFileRespJson, PartsJoinToTheWholeText) {
    auto entries = std::make_shared<std::vector<FileInfo>>(50);
    for (std::size_t i = 0; i < entries->size(); ++i) (*entries)[i].Name = "n\"" + std::to_string(i) + "\xff";
    const ListFileResp listings[] = {{entries, "top", "read \"me\""}, {nullptr, "t", ""}, {}};
    for (const ListFileResp& r : listings) {
        // The sizes range from one entry per part, through several, to a limit of 1 MiB that these
        // listings never reach, so that all the text comes in a single call.
        for (std::size_t upTo : {std::size_t{1}, std::size_t{500}, std::size_t{1} << 20}) {
            SCOPED_TRACE(upTo);
            util::JsonParts parts = WriteJsonParts(r);
            util::JsonWriter w;
            std::string joined;
            std::size_t calls = 0;
            // The call that returns false has also written text, the end of the document, so the
            // body appends it before the loop stops.
            for (bool more = true; more; ++calls) {
                more = parts(w, upTo);
                if (more) {
                    EXPECT_GE(w.Text().size(), upTo);
                }
                joined += w.Text();
                // The writer is used again for the next part. Without clearing it, the earlier
                // text would be joined twice.
                w.Clear();
            }
            EXPECT_EQ(joined, util::DumpJson(ToJson(r)));
            if (upTo == 1 && r.List) {
                // For the 50 entries this makes 51 calls.
                EXPECT_EQ(calls, r.List->size() + 1);  // an entry per part, then the end
            }
        }
    }
    // Sub-folder answers: whole entries, or null.
    (*entries)[1].FileId = "id";
    (*entries)[1].RawUrl = "http://h/fd/x";
    for (const std::optional<std::vector<FileInfo>>& dirs : {std::optional(*entries), std::optional<std::vector<FileInfo>>()}) {
        util::JsonParts parts = WriteJsonParts(dirs);
        util::JsonWriter w;
        std::string joined;
        for (bool more = true; more;) {
            more = parts(w, 300);
            joined += w.Text();
            w.Clear();
        }
        // The expected value uses ToJson of each entry, so the id and address set above must
        // appear here, unlike in a listing. An absent vector stays null.
        util::Json whole = nullptr;
        if (dirs) {
            whole = util::Json::array();
            for (const FileInfo& f : *dirs) whole.push_back(ToJson(f));
        }
        EXPECT_EQ(joined, util::DumpJson(whole));
    }
}

TEST(FormJson, ItemsAndEmptyForm) {
    storage::Form form{{storage::FormItem{"space_type", "select", "", "resource,backup", true, true}}};
    EXPECT_EQ(util::DumpJson(storage::ToJson(form)),
              R"({"extra":[{"name":"space_type","etype":"select","dvalue":"","options":"resource,backup",)"
              R"("required":true,"tip":true}]})");
    // A form without items writes an empty array, where an empty listing writes null.
    EXPECT_EQ(util::DumpJson(storage::ToJson(storage::Form{})), R"({"extra":[]})");
    // Three values go in but only two keys come out: the last one is not part of the JSON.
    EXPECT_EQ(util::DumpJson(storage::ToJson(storage::Config{"native", true, true})),
              R"({"name":"native","direct":true})");
}

}  // namespace
}  // namespace pellix::msg
