// The CSV export: RFC 4180 quoting, and one row per measured run.
#include "export/csv.h"

#include <gtest/gtest.h>

#include <string>

#include "export/record_fixture.h"
#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::smallRecord;

TEST(CsvExport, FieldsQuotedWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"gzip -9", "gzip -9"},
      {"", ""},
      {" spaces stay ", " spaces stay "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"semi;colon 'single'", "semi;colon 'single'"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csvField(text), field) << text;
}

TEST(CsvExport, OneRowPerRun) {
  BenchmarkRecord r = smallRecord();
  StepFailure killed;
  killed.signal = 9;
  r.blocks[1].runs[0][0].failure = killed;
  // Checked round trips: one that gave the input back, one that did not (its
  // status the check's, as no step failed).
  r.blocks[0].runs[0][1].verified = true;
  r.blocks[0].runs[0][2].verified = false;
  r.blocks[0].runs[0][2].difference = RoundTripDifference{4095, 4095, 4096};
  EXPECT_EQ(csvExport(r),
            "block_bytes,block_kb,command,label,run,seconds,ticks,time_reported,output_bytes,"
            "peak_memory_bytes,status,user_seconds,system_seconds,verified\r\n"
            "4096,4,1,gzip -9,1,0.3,600000000,false,1000,2000,ok,0.5,0.125,\r\n"
            "4096,4,1,gzip -9,2,0.1,200000000,false,1001,4000,ok,0.25,0,true\r\n"
            "4096,4,1,gzip -9,3,0.2,400000000,false,1002,3000,decompressed output differs from "
            "TORVANE.TST at byte 4096 (length 4095 against 4096),1.5,0.25,false\r\n"
            // The label's code page 437 byte 0x82 is é in UTF-8.
            "4096,4,2,\"say \"\"hi\"\", then\nbye \xC3\xA9\",1,0.1,200000000,true,800,1000,ok,0,0,\r\n"
            "4096,4,2,\"say \"\"hi\"\", then\nbye \xC3\xA9\",2,0.2,400000000,true,700,3000,"
            "exit status 2,0.75,0.1875,\r\n"
            "4096,4,2,\"say \"\"hi\"\", then\nbye \xC3\xA9\",3,0.3,600000000,true,900,6000,ok,0,0,\r\n"
            "8192,8,1,gzip -9,1,0.25,500000000,false,2000,5000,killed by signal 9 (Killed),0,0,\r\n");
}

// The columns added since the first export come after its eleven, which a
// reader may take by position.
TEST(CsvExport, TheFirstElevenColumnsStayInPlace) {
  EXPECT_EQ(kCsvHeader.substr(0, kCsvHeader.find(",user_seconds")),
            "block_bytes,block_kb,command,label,run,seconds,ticks,time_reported,output_bytes,"
            "peak_memory_bytes,status");
}

TEST(CsvExport, NoRunIsTheHeaderAlone) {
  BenchmarkRecord r = smallRecord();
  r.blocks.clear();
  EXPECT_EQ(csvExport(r), std::string(kCsvHeader) + "\r\n");
}

TEST(CsvExport, SavedAsTheFile) {
  testing::FakeDisk disk;
  const BenchmarkRecord r = smallRecord();
  writeCsvExport(disk, r, "runs.csv");
  EXPECT_EQ(disk.read("runs.csv"), csvExport(r));
  EXPECT_EQ(disk.currentDirectoryNames(), std::vector<std::string>{"runs.csv"});
}

}  // namespace
}  // namespace torvane
