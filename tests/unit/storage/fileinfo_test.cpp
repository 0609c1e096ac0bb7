#include "msg/fileinfo.hpp"

#include <gtest/gtest.h>

#include "storage/form.hpp"

namespace pellix::msg {
namespace {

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
    EXPECT_EQ(util::DumpJson(ToJson(back)), util::DumpJson(ToJson(f)));
}

TEST(FileInfoJson, DecodingRejectsWrongTypes) {
    FileInfo f;
    EXPECT_FALSE(FromJson(util::Json::array(), f));
    EXPECT_FALSE(FromJson(util::Json{{"size", "12"}}, f));
    EXPECT_FALSE(FromJson(util::Json{{"modified", "yesterday"}}, f));
}

TEST(ListFileRespJson, EmptyFolderListIsNull) {
    ListFileResp r;
    EXPECT_EQ(util::DumpJson(ToJson(r)), R"({"list":null,"topmd":"","readme":""})");
    r.List.emplace().push_back(FileInfo{});
    EXPECT_TRUE(ToJson(r)["list"].is_array());
}

TEST(FormJson, ItemsAndEmptyForm) {
    storage::Form form{{storage::FormItem{"space_type", "select", "", "resource,backup", true, true}}};
    EXPECT_EQ(util::DumpJson(storage::ToJson(form)),
              R"({"extra":[{"name":"space_type","etype":"select","dvalue":"","options":"resource,backup",)"
              R"("required":true,"tip":true}]})");
    EXPECT_EQ(util::DumpJson(storage::ToJson(storage::Form{})), R"({"extra":[]})");
    EXPECT_EQ(util::DumpJson(storage::ToJson(storage::Config{"native", true, true})),
              R"({"name":"native","direct":true})");
}

}  // namespace
}  // namespace pellix::msg
