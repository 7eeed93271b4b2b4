/*
 * Checks DiskFile's lifetime rules, its per-RunContext registry, positioning and error reporting.
 * A file made by Create and destroyed without Close is deleted, while a closed file or a file only
 * opened stays on disk. CloseRegisteredFiles closes every file still registered and applies the
 * same rule to each.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/disk_file.h"
#include "base/run_context.h"
#include "support/capture_ui.h"
#include "support/temp_dir.h"

TEST(DiskFile, CreatedAndNotClosedIsDeleted) {
  TempDir dir;
  RunContext run;
  std::string name = dir.File("out.bin");
  {
    DiskFile f(&run);
    ASSERT_TRUE(f.Create(name.c_str()));
    f.Write("abc", 3);
    EXPECT_TRUE(dir.Exists("out.bin"));
  }
  EXPECT_FALSE(dir.Exists("out.bin"));
  {
    DiskFile f(&run);
    ASSERT_TRUE(f.Create(name.c_str()));
    f.Write("abc", 3);
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(dir.Read("out.bin").size(), 3u);
  // An opened (not created) file survives its object.
  {
    DiskFile f(&run);
    ASSERT_TRUE(f.Open(name.c_str()));
  }
  EXPECT_TRUE(dir.Exists("out.bin"));
}

TEST(DiskFile, CloseOnClosedCountsAndRegistryCleansUp) {
  TempDir dir;
  RunContext run;
  DiskFile closed(&run);
  // Close on an object that never had a file succeeds and is still counted.
  EXPECT_TRUE(closed.Close());
  EXPECT_EQ(closed.CloseCalls(), 1u);
  // The count is taken first and later counts are compared with it, so files the RunContext
  // registers on its own do not matter.
  int before = DiskFile::RegisteredCount(run);
  DiskFile created(&run), opened(&run);
  ASSERT_TRUE(created.Create(dir.File("new").c_str()));
  dir.Write("old", {1, 2, 3});
  ASSERT_TRUE(opened.Open(dir.File("old").c_str()));
  EXPECT_EQ(DiskFile::RegisteredCount(run), before + 2);
  // The created file is deleted because it was never closed by its owner; the opened one is only
  // closed.
  EXPECT_TRUE(DiskFile::CloseRegisteredFiles(run));
  EXPECT_EQ(DiskFile::RegisteredCount(run), before);
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_TRUE(dir.Exists("old"));
}

TEST(DiskFile, SeekTellLengthReserve) {
  TempDir dir;
  RunContext run;
  DiskFile f(&run);
  ASSERT_TRUE(f.Create(dir.File("r").c_str()));
  f.Reserve(1000);
  EXPECT_EQ(f.GetLength(), 0);  // room only: a file cut off here claims no unwritten bytes
  EXPECT_EQ(f.Tell(), 0);
  std::string zeros(1000, '\0');
  f.Write(zeros.data(), zeros.size());
  EXPECT_EQ(f.GetLength(), 1000);
  // Trace: 1000 bytes, 10 from the end is 990; "xy" fills 990 and 991 and leaves the position at
  // 992; going back 2 gives 990; reading 'x' leaves 991, where SetEndHere cuts the file to 991
  // bytes.
  EXPECT_TRUE(f.Seek(-10, SeekEnd));
  EXPECT_EQ(f.Tell(), 990);
  f.Write("xy", 2);
  EXPECT_TRUE(f.Seek(-2, SeekCurrent));
  EXPECT_EQ(f.ReadOneByte(), 'x');
  EXPECT_TRUE(f.SetEndHere());
  EXPECT_EQ(f.GetLength(), 991);
  EXPECT_TRUE(f.Close());
}

TEST(DiskFile, OpenFailureReportsCannotOpen) {
  CaptureUi ui;
  DiskFile f(&ui.context);
  // A path that cannot exist; the report goes to the CaptureUi behind the context.
  EXPECT_FALSE(f.OpenOrReport("/nonexistent/zolvex/file"));
  EXPECT_TRUE(ui.HasError("Cannot open /nonexistent/zolvex/file"));
}
