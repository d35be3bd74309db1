// The job file check: the findings for the slips a new user makes, each
// with the line of the element concerned, and the check's verdict.
#include "wrapper/job_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support/test_util.h"
#include "wrapper/wrapper_test_hooks.h"
#include "zip/kavri_zip.h"

namespace {

// Runs the job file check on small job descriptions and compares its whole report with the
// expected text. check() lays out a fresh directory, clears the process-wide job record, lets
// check_job_file write into a temporary stream, and hands back the verdict with the report. The
// paths of that directory, different on each run, are first replaced by the fixed letters F and D,
// so the expected reports can be literals. The single test walks a table of such jobs through
// check(), each with its own directory and an empty record.
struct Checked {
  int status;
  std::string report;  // the path replaced by "F"
};

// Checks 'xml' as the job file "job.xml" of a fresh directory D that holds
// what the jobs below name: the programs a, b and c; "plain", a file that is
// not executable; "sub", a directory; "linked", a soft-link file naming a
// missing file; "inputs.zip", which brings the program "packed"; "text.zip",
// which is no archive; and the record that "done.zip" was unpacked by an
// earlier start (the job was run by hand).
Checked check(const std::string& xml) {
  kavri_test::ScopedTempDir dir;
  // The check looks for the job's files in the directory of the path it is given, so the test need
  // not change its working directory.
  const std::string path = dir.file("job.xml");
  kavri_test::write_file(path, xml);
  // "packed" is created here only so that there is a file to put into the archive below; its loose
  // copy is removed again right after.
  for (const char* program : {"a", "b", "c", "packed"}) {
    kavri_test::write_file(dir.file(program), "#!/bin/sh\n");
    ::chmod(dir.file(program).c_str(), 0755);
  }
  const std::vector<std::string> packed = {dir.file("packed")};
  // Must come before the unlink, as the archive is made from the file on disk. With the loose copy
  // gone, only the member of inputs.zip can account for the program, which is why the job naming
  // "packed" expects no finding for it.
  kavri_zip(ZIP_COMPRESS, dir.file("inputs.zip"), &packed);
  ::unlink(dir.file("packed").c_str());
  // The mode is set explicitly because the expected report quotes it ("mode 0644").
  kavri_test::write_file(dir.file("plain"), "#!/bin/sh\n");
  ::chmod(dir.file("plain").c_str(), 0644);
  ::mkdir(dir.file("sub").c_str(), 0755);
  // The target D/gone is not created, so the link file exists while the program it leads to does
  // not. The report is expected to name both.
  kavri_test::write_file(dir.file("linked"), "<soft_link>" + dir.file("gone") + "</soft_link>\n");
  // Exists and is a regular file, so the finding it provokes is about its content and not about a
  // missing file.
  kavri_test::write_file(dir.file("text.zip"), "not an archive");
  // done.zip itself is not created: the entry in this list is what keeps it from being reported as
  // missing.
  kavri_test::write_file(dir.file("wrapper_unpacked_inputs.txt"), "done.zip\n");
  // The parse appends to lists that live as long as the process, and some findings depend on what
  // they hold. An output archive name left by an earlier job, for example, would suppress the
  // finding that <zip_output> has no <zipfilename>.
  reset_wrapper_job_for_test();
  std::FILE* out = std::tmpfile();
  testing::internal::CaptureStderr();  // the engine's own line for a bad pattern
  const int status = check_job_file(path.c_str(), out);
  // Ends the capture and drops its text; only what the check wrote to 'out' is compared.
  testing::internal::GetCapturedStderr();
  reset_wrapper_job_for_test();
  // After the writes the stream stands at its end, so the position is the length of the report. It
  // has to be taken before the rewind, which sets it to 0.
  std::string report(static_cast<std::size_t>(std::ftell(out)), '\0');
  // A stream must also be repositioned between writing and reading.
  std::rewind(out);
  report.resize(std::fread(report.data(), 1, report.size(), out));
  std::fclose(out);
  // The full path goes first because it begins with the directory: in the other order
  // "<dir>/job.xml:2:" would become "D/job.xml:2:" instead of "F:2:". Each search starts from the
  // beginning again and ends once no occurrence is left.
  for (std::size_t at; (at = report.find(path)) != std::string::npos;)
    report.replace(at, path.size(), "F");
  // What is left are the other files of the directory, such as D/gone or D/plain.
  for (std::size_t at; (at = report.find(dir.path())) != std::string::npos;)
    report.replace(at, dir.path().size(), "D");
  return Checked{status, report};
}

TEST(JobCheck, FindsTheSlipsWithTheirLines) {
  std::string many_words;
  // One word over the limit of 254 that the expected finding names.
  for (int i = 0; i < 255; ++i) many_words += "w ";
  struct Case {
    const char* name;
    // A std::string, since several jobs are put together at run time from long runs of one
    // character. Those runs are one over their limits: 256 for a pattern of at most 255, 8192 for
    // an <exec_dir> of at most 8191.
    std::string xml;
    int status;
    const char* report;
  };
  const Case cases[] = {
      {"misspelled and misplaced elements, values that do not convert",
       "<job_desc>\n"
       "  <task>\n"
       "    <aplication>worker</aplication>\n"
       "    <wieght>2</wieght>\n"
       "    <fraction_done_file>fd.txt</fraction_done_file>\n"
       "    <weight>heavy</weight>\n"
       "    <multi_process>yes</multi_process>\n"
       "    <zipfilename>x.zip</zipfilename>\n"
       "  </task>\n"
       "  <zip_ouput>\n"
       "    <zipfilename>out.zip</zipfilename>\n"
       "    <filename>.*</filename>\n"
       "  </zip_ouput>\n"
       "</job_desc>\n",
       CHECK_HAS_ERRORS,
       "F:2: error: <task> has no <application>\n"
       "F:3: error: unknown element <aplication> in <task> is ignored; did you mean "
       "<application>?\n"
       "F:4: error: unknown element <wieght> in <task> is ignored; did you mean <weight>?\n"
       "F:5: error: unknown element <fraction_done_file> in <task> is ignored; did you mean "
       "<fraction_done_filename>?\n"
       "F:6: error: <weight> value \"heavy\" is not a number; the element is ignored\n"
       "F:7: error: <multi_process> value \"yes\" is not a number; write <multi_process/> or 1 "
       "for true, 0 for false; the element is ignored\n"
       "F:8: error: <zipfilename> does not belong in <task> and is ignored; it goes inside "
       "<unzip_input>\n"
       "F:10: error: unknown element <zip_ouput> in <job_desc> is ignored; did you mean "
       "<zip_output>?\n"
       "F: 8 errors, 0 warnings\n"},
      {"weights and time limits that are not finite amounts",
       "<job_desc>\n"
       "<task><application>a</application><weight>nan</weight></task>\n"
       "<task><application>b</application><weight>inf</weight>\n"
       "  <time_limit>-5</time_limit></task>\n"
       "<task><application>c</application><time_limit></time_limit></task>\n"
       "<task><application>d</application><time_limit>1e999</time_limit></task>\n"
       "</job_desc>\n",
       CHECK_HAS_ERRORS,
       "F:2: error: <weight> must be a finite number of 0 or more, not \"nan\"\n"
       "F:3: error: <weight> must be a finite number of 0 or more, not \"inf\"\n"
       "F:4: error: <time_limit> must be a finite number of 0 or more, not \"-5\"\n"
       "F:5: warning: <time_limit> is empty and reads as 0 (no limit)\n"
       "F:6: error: <time_limit> must be a finite number of 0 or more, not \"1e999\"\n"
       "F:6: warning: <application> d: D/d does not exist; unless an earlier task makes it, "
       "the job ends when this task starts\n"
       "F: 4 errors, 2 warnings\n"},
      {"archive elements",
       std::string("<job_desc><task><application>a</application></task>\n") +
           "<zip_output>\n"
           "  <filename>ok</filename>\n"
           "  <filename>(ab</filename>\n"
           "  <filename>" +
           std::string(256, 'x') +
           "</filename>\n"
           "  <filname>out</filname>\n"
           "</zip_output>\n"
           "<unzip_input></unzip_input>\n"
           "</job_desc>\n",
       CHECK_HAS_ERRORS,
       "F:2: error: <zip_output> has no <zipfilename>: no output archive is made\n"
       "F:4: error: <filename> pattern \"(ab\" does not compile: parenteses () not balanced\n"
       "F:5: error: <filename> pattern is longer than 255 characters\n"
       "F:6: error: unknown element <filname> in <zip_output> is ignored; did you mean "
       "<filename>?\n"
       "F:8: warning: <unzip_input> has no <zipfilename>\n"
       "F: 4 errors, 1 warning\n"},
      {"limits, repeats and stray content",
       std::string("<job_desc>\n") +
           "<task><application>a</application>\n"
           "  <command_line>" +
           std::string(300, 'w') +
           "</command_line>\n"
           "  <command_line>" +
           many_words +
           "</command_line>\n"
           "  <setenv>JUSTANAME</setenv>\n"
           "  stray\n"
           "  <exec_dir>" +
           std::string(8192, 'd') +
           "</exec_dir>\n"
           "</task>\n"
           "</job_desc>\n"
           "<task/>\n",
       CHECK_HAS_ERRORS,
       "F:4: error: <command_line> has more than 254 words; the task will not start\n"
       "F:4: warning: <command_line> is given again (first at line 3); this one is used\n"
       "F:5: warning: <setenv> \"JUSTANAME\" is not of the form NAME=value\n"
       "F:6: warning: text \"stray\" in <task> is ignored\n"
       "F:7: error: <exec_dir> is longer than 8191 characters\n"
       "F:10: warning: what follows </job_desc> is ignored\n"
       "F: 2 errors, 4 warnings\n"},
      {"a cut-off file", std::string("<job_desc>\n<task>\n<application>a</application>\n"),
       CHECK_HAS_ERRORS,
       "F:2: error: the file ends inside this <task>\n"
       "F:4: error: the file ends before </job_desc>\n"
       "F: 2 errors, 0 warnings\n"},
      {"not a job file", std::string("<job>\n</job>\n"), CHECK_HAS_ERRORS,
       "F:1: error: the file is not a job description: it must begin with <job_desc>\n"
       "F: 1 error, 0 warnings\n"},
      {"programs that would not run",
       "<job_desc>\n"
       "<task><application>gone</application></task>\n"
       "<task><application>plain</application></task>\n"
       "<task><application>sub</application><daemon/></task>\n"
       "<task><application>linked</application></task>\n"
       "<task><application>$PROJECT_DIR/bin/tool</application></task>\n"
       "<task><application>packed</application></task>\n"
       "<unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>\n"
       "</job_desc>\n",
       CHECK_HAS_ERRORS,
       "F:2: error: <application> gone: D/gone does not exist; the job ends before its first "
       "task\n"
       "F:3: error: <application> plain: D/plain is not executable (mode 0644); the job ends "
       "before its first task\n"
       "F:4: error: <application> sub: D/sub is a directory, not a program file; the job ends "
       "before its first task\n"
       "F:5: error: <application> linked: D/gone (named by the soft-link file D/linked) does "
       "not exist; the job ends before its first task\n"
       "F:6: error: <application> $PROJECT_DIR/bin/tool: D/bin/tool ($PROJECT_DIR being D) does "
       "not exist; the job ends before its first task\n"
       "F: 5 errors, 0 warnings\n"},
      {"input archives that would not unpack",
       "<job_desc><task><application>a</application></task>\n"
       "<unzip_input>\n"
       "  <zipfilename>absent.zip</zipfilename>\n"
       "  <zipfilename>text.zip</zipfilename>\n"
       "  <zipfilename>sub</zipfilename>\n"
       "  <zipfilename>done.zip</zipfilename>\n"
       "</unzip_input>\n"
       "</job_desc>\n",
       CHECK_HAS_ERRORS,
       "F:3: error: <zipfilename> absent.zip: D/absent.zip does not exist; the run skips it\n"
       "F:4: error: <zipfilename> text.zip: D/text.zip is not a ZIP archive (no sound end "
       "record and central directory); the job ends before its first task\n"
       "F:5: error: <zipfilename> sub: D/sub is not a regular file; the job ends before its "
       "first task\n"
       "F: 3 errors, 0 warnings\n"},
      {"a clean job",
       std::string("<?xml version=\"1.0\"?>\n<job_desc><task>") +
           "<application>a</application>"
           "<daemon/></task><task><application>b</application><weight>0.5</weight></task>"
           "<zip_output><zipfilename>r.zip</zipfilename><filename>^r_</filename></zip_output>"
           "</job_desc>\n",
       CHECK_CLEAN, "F: no problems found\n"},
  };
  for (const Case& c : cases) {
    // Names the job in a failure message; the line of the assertion is the same for all of them.
    SCOPED_TRACE(c.name);
    const Checked got = check(c.xml);
    // EXPECT rather than ASSERT, so a wrong status still lets the report be compared and the
    // remaining jobs run.
    EXPECT_EQ(c.status, got.status);
    // Compares the whole text, so an extra finding, a missing one, a different order or a wrong
    // count in the summary line fails the test.
    EXPECT_EQ(c.report, got.report);
  }
}

}  // namespace
