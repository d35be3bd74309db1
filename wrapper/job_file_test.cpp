// Reading job descriptions from memory: elements, defaults, macros, the
// messages for unexpected content and the results of cut-off documents.
#include "wrapper/job_file.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/error_numbers.h"
#include "test_support/test_util.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

struct Parsed {
  int rc;
  std::string messages;  // standard error, prefixes replaced by "P:"
};

// The thread count has to be set between the reset and the read, because $NTHREADS is already
// replaced in the stored texts when the read returns. The string stays alive through the whole
// read, as 'in' works on its characters.
Parsed parse(const std::string& xml, int nthreads = 1) {
  reset_wrapper_job_for_test();
  wrapper_job().nthreads = nthreads;
  MIOFILE in;
  in.init_buf_read(xml.c_str());
  testing::internal::CaptureStderr();
  // The read has to finish before GetCapturedStderr, which ends the capture and hands over the
  // text. Nothing may return between the two capture calls, or the capture would stay open for the
  // next test.
  const int rc = parse_job_stream(in);
  return Parsed{rc, kavri_test::without_log_prefixes(testing::internal::GetCapturedStderr())};
}

class JobFile : public testing::Test {
 protected:
  // GoogleTest runs TearDown even after a failed ASSERT has left the test early, so no job leaks
  // into the next test.
  void TearDown() override { reset_wrapper_job_for_test(); }
};

TEST_F(JobFile, EmptyJob) {
  const Parsed p = parse("<?xml version=\"1.0\"?>\n<job_desc>\n</job_desc>\n");
  EXPECT_EQ(0, p.rc);
  EXPECT_EQ("P: job.xml:3: warning: the job has no <task>\n", p.messages);
  const WRAPPER_JOB& job = wrapper_job();
  EXPECT_TRUE(job.tasks.empty() && job.daemons.empty() && job.unzip_filenames.empty());
  EXPECT_TRUE(job.zip_filename.empty() && job.zip_patterns.empty());
}

// The first task sets every element but <daemon>, and the second gives an application alone, which
// shows the defaults. The thread count of 4 is passed after the document.
TEST_F(JobFile, TaskElementsAndDefaults) {
  const Parsed p = parse(R"(<job_desc>
  <task>
    <application>worker</application>
    <exec_dir>$PROJECT_DIR/run</exec_dir>
    <setenv>A=1</setenv>
    <setenv>PATH=$PROJECT_DIR/bin</setenv>
    <stdin_filename>in.txt</stdin_filename>
    <stdout_filename>out.txt</stdout_filename>
    <stderr_filename>err.txt</stderr_filename>
    <command_line>first</command_line>
    <command_line>-t $NTHREADS -i $PROJECT_DIR/x "a b" &lt;c&gt;</command_line>
    <checkpoint_filename>ckpt</checkpoint_filename>
    <fraction_done_filename>fd</fraction_done_filename>
    <weight>2.5</weight>
    <multi_process>1</multi_process>
    <append_cmdline_args/>
    <time_limit>0x10</time_limit>
  </task>
  <task><application>plain</application></task>
</job_desc>)",
                         4);
  EXPECT_EQ(0, p.rc);
  // A repeated <command_line> replaces the earlier one and is reported, whereas the two <setenv>
  // elements pass without a message because they add up.
  EXPECT_EQ(
      "P: job.xml:11: warning: <command_line> is given again (first at line 10); this one is "
      "used\n",
      p.messages);
  const WRAPPER_JOB& job = wrapper_job();
  ASSERT_EQ(2u, job.tasks.size());
  const TASK& t = job.tasks[0];
  EXPECT_EQ("worker", t.application);
  // $PROJECT_DIR reads as "." here, so "$PROJECT_DIR/run" becomes "./run". The same replacement
  // works inside the value of a <setenv>.
  EXPECT_EQ("./run", t.exec_dir);
  ASSERT_EQ(2u, t.env_vars.size());
  EXPECT_EQ("A=1", t.env_vars[0]);
  EXPECT_EQ("PATH=./bin", t.env_vars[1]);
  EXPECT_EQ("in.txt", t.stdin_filename);
  EXPECT_EQ("out.txt", t.stdout_filename);
  EXPECT_EQ("err.txt", t.stderr_filename);
  // Three things happen to this text: $NTHREADS becomes 4, $PROJECT_DIR becomes ".", and the
  // entities &lt; and &gt; turn into angle brackets. The quotes stay, as the line is not split
  // into arguments here.
  EXPECT_EQ("-t 4 -i ./x \"a b\" <c>", t.command_line);
  EXPECT_EQ("ckpt", t.checkpoint_filename);
  EXPECT_EQ("fd", t.fraction_done_filename);
  EXPECT_EQ(2.5, t.weight);
  // Both ways of writing a true flag are covered: the value 1 here and the empty form
  // <append_cmdline_args/> below.
  EXPECT_TRUE(t.multi_process);
  EXPECT_TRUE(t.append_cmdline_args);
  EXPECT_FALSE(t.daemon);
  // Numbers may be hexadecimal: 0x10 is 16 seconds.
  EXPECT_EQ(16.0, t.time_limit);

  const TASK& d = job.tasks[1];
  EXPECT_EQ(1.0, d.weight);
  EXPECT_FALSE(d.daemon || d.multi_process || d.append_cmdline_args);
  EXPECT_EQ(0.0, d.time_limit);
  // The process id and first_checkpoint_check have no element in the job file; they are the state
  // a task must start with before it is run.
  EXPECT_EQ(0, d.pid);
  EXPECT_TRUE(d.first_checkpoint_check);
  EXPECT_TRUE(d.command_line.empty() && d.env_vars.empty() && d.exec_dir.empty());
}

// The daemon flag decides which list a task joins: <daemon/> and 0x1 lead to the daemons, an
// explicit 0 leaves it among the tasks. Both daemons keep their file order although a task stands
// between them.
TEST_F(JobFile, DaemonsAndNthreads) {
  const char* xml = R"(<job_desc>
  <task><application>d1</application><daemon/></task>
  <task><application>t1</application><daemon>0</daemon><command_line>$NTHREADS</command_line></task>
  <task><application>d2</application><daemon>0x1</daemon></task>
</job_desc>)";
  EXPECT_EQ(0, parse(xml).rc);
  ASSERT_EQ(2u, wrapper_job().daemons.size());
  EXPECT_EQ("d1", wrapper_job().daemons[0].application);
  EXPECT_EQ("d2", wrapper_job().daemons[1].application);
  ASSERT_EQ(1u, wrapper_job().tasks.size());
  EXPECT_EQ("1", wrapper_job().tasks[0].command_line);
  // A thread count of 0 is written out as it is, not raised to 1.
  EXPECT_EQ(0, parse(xml, 0).rc);
  EXPECT_EQ("0", wrapper_job().tasks[0].command_line);
}

TEST_F(JobFile, AttributesAreIgnored) {
  const Parsed p = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<job_desc version="2">
  <task id="1"><application kind="x">p</application><weight unit="share">2</weight><daemon flag="0"/></task>
  <zip_output a="b"><zipfilename n="1">o.zip</zipfilename><filename c="d">x</filename></zip_output>
</job_desc>)");
  EXPECT_EQ(0, p.rc);
  // A job of daemons alone gets its own wording instead of the plain "no <task>" warning, and is
  // accepted as well.
  EXPECT_EQ(
      "P: job.xml:3: warning: <weight> of a daemon is not used\n"
      "P: job.xml:5: warning: the job has no <task> but daemons\n",
      p.messages);
  ASSERT_EQ(1u, wrapper_job().daemons.size());  // the empty form is true whatever its attributes
  EXPECT_EQ("p", wrapper_job().daemons[0].application);
  // The weight is stored even though the warning says that a daemon makes no use of it.
  EXPECT_EQ(2.0, wrapper_job().daemons[0].weight);
  EXPECT_EQ("o.zip", wrapper_job().zip_filename);
  EXPECT_EQ(1u, wrapper_job().zip_patterns.size());
}

// A value that does not convert drops that one element, not the task or the job. Empty elements
// differ by type: an empty number reads as 0, an empty flag pair is ignored.
TEST_F(JobFile, BadScalarsKeepTheirValues) {
  const Parsed p = parse(R"(<job_desc><task>
    <weight>3</weight><weight>heavy</weight>
    <time_limit>10</time_limit><time_limit></time_limit>
    <daemon></daemon>
    <multi_process>yes</multi_process>
    <application>after</application>
  </task></job_desc>)");
  EXPECT_EQ(0, p.rc);
  // The wrapper goes on as it always has, and says what it dropped.
  EXPECT_EQ(
      "P: job.xml:2: warning: <weight> value \"heavy\" is not a number; the element is ignored\n"
      "P: job.xml:3: warning: <time_limit> is empty and reads as 0 (no limit)\n"
      "P: job.xml:3: warning: <time_limit> is given again (first at line 3); this one is used\n"
      "P: job.xml:4: warning: <daemon> is empty; write <daemon/> or 1 for true, 0 for false; the "
      "element is ignored\n"
      "P: job.xml:5: warning: <multi_process> value \"yes\" is not a number; write "
      "<multi_process/> or 1 for true, 0 for false; the element is ignored\n",
      p.messages);
  // <daemon></daemon> is not the same as <daemon/>. Were it read as true, this task would be in
  // the daemon list and the count here would be 0.
  ASSERT_EQ(1u, wrapper_job().tasks.size());
  const TASK& t = wrapper_job().tasks[0];
  // The earlier 3 survives, not the default of 1. The failed second <weight> also brings no "given
  // again" message, unlike the empty <time_limit>, which did replace the 10.
  EXPECT_EQ(3.0, t.weight);
  EXPECT_EQ(0.0, t.time_limit);  // an empty number element is 0
  EXPECT_FALSE(t.daemon);
  EXPECT_FALSE(t.multi_process);
  EXPECT_EQ("after", t.application);  // the parse went on
}

// Repeated elements are treated by kind: input archives and patterns add up, while the output
// archive has one name and the last one wins. Stray content inside <unzip_input> does not cost the
// archive named before it.
TEST_F(JobFile, ArchiveElements) {
  const Parsed p = parse(R"(<job_desc>
  <unzip_input><zipfilename>a.zip</zipfilename></unzip_input>
  <zip_output>
    <zipfilename>first.zip</zipfilename>
    <filename>.*\.txt$</filename>
    <zipfilename>out.zip</zipfilename>
    <filename>^result_[0-9]+</filename>
  </zip_output>
  <unzip_input><zipfilename>b.zip</zipfilename>junk<other/></unzip_input>
</job_desc>)");
  EXPECT_EQ(0, p.rc);
  EXPECT_EQ(
      "P: job.xml:6: warning: <zipfilename> is given again (first at line 4); this one is used\n"
      "P: unexpected tag in job.xml: junk\n"
      "P: job.xml:9: warning: text \"junk\" in <unzip_input> is ignored\n"
      "P: unexpected tag in job.xml: other/\n"
      "P: job.xml:9: warning: unknown element <other> in <unzip_input> is ignored (the nearest "
      "known element is <zipfilename>)\n"
      "P: job.xml:10: warning: the job has no <task>\n",
      p.messages);
  const WRAPPER_JOB& job = wrapper_job();
  ASSERT_EQ(2u, job.unzip_filenames.size());
  EXPECT_EQ("a.zip", job.unzip_filenames[0]);
  EXPECT_EQ("b.zip", job.unzip_filenames[1]);
  EXPECT_EQ("out.zip", job.zip_filename);
  ASSERT_EQ(2u, job.zip_patterns.size());
  EXPECT_EQ(1, re_exec_w(job.zip_patterns[0].get(), "stdout.txt", 0, nullptr));
  // The closing $ of the pattern ties it to the end of the name, so "stdout.txt.gz" must not match
  // although it contains "stdout.txt".
  EXPECT_EQ(0, re_exec_w(job.zip_patterns[0].get(), "stdout.txt.gz", 0, nullptr));
  EXPECT_EQ(1, re_exec_w(job.zip_patterns[1].get(), "result_12", 0, nullptr));
}

// An unknown element of a task is skipped with everything in it: "inner" and <deep> leave no trace
// in the messages. Both names are far from any known one, <unknown> being five edits from
// <daemon>, so the findings name the nearest element without asking whether it was meant.
TEST_F(JobFile, UnexpectedContentIsReported) {
  const Parsed p = parse(R"(<job_desc>
  hello
  <task><application>a</application>stray<unknown>inner<deep>x</deep></unknown></task>
  <other>content</other>
</job_desc>)");
  EXPECT_EQ(0, p.rc);
  // Every token of an unknown element of job_desc is reported, and the
  // element once more as a whole, beside its start tag.
  EXPECT_EQ(
      "P: unexpected text in job.xml: hello\n"
      "P: job.xml:2: warning: text \"hello\" in <job_desc> is ignored\n"
      "P: TASK::parse(): unexpected text stray\n"
      "P: job.xml:3: warning: text \"stray\" in <task> is ignored\n"
      "P: job.xml:3: warning: unknown element <unknown> in <task> is ignored (the nearest known "
      "element is <daemon>)\n"
      "P: unexpected tag in job.xml: other\n"
      "P: job.xml:4: warning: unknown element <other> in <job_desc> is ignored (the nearest known "
      "element is <task>)\n"
      "P: unexpected text in job.xml: content\n"
      "P: unexpected tag in job.xml: /other\n",
      p.messages);
  // The stray text and the unknown element did not cost the task its place in the list.
  ASSERT_EQ(1u, wrapper_job().tasks.size());
}

// A wrong root element, text before the root and a cut at any of these depths all give the same
// error code.
TEST_F(JobFile, BrokenDocuments) {
  struct Case {
    const char* xml;
    size_t tasks;  // tasks in the list afterwards
  };
  const Case cases[] = {
      {"", 0},
      {"<job>\n</job>", 0},
      {"hello <job_desc></job_desc>", 0},
      {"<job_desc>", 0},
      {"<job_desc><task><application>a</application></task>", 1},  // no closing job_desc
      {"<job_desc><task><application>a</application></task><task><application>b", 1},
      {"<job_desc><unzip_input><zipfilename>a.zip</zipfilename>", 0},
      {"<job_desc><zip_output>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(ERR_XML_PARSE, parse(c.xml).rc);
    // A failed read leaves complete tasks in the list, while one cut off in the middle is not
    // added: the sixth document has two tasks begun and one kept. Callers must therefore go by the
    // result code, not by the list.
    EXPECT_EQ(c.tasks, wrapper_job().tasks.size());
  }
}

TEST_F(JobFile, SubstitutedTextTooLong) {
  // Each "$NTHREADS" (9 characters) becomes "-2147483648" (11).
  std::string line;
  while (line.size() + 9 <= 8191) line += "$NTHREADS";
  // The loop stops at 910 macros, 8190 characters, so the text fits the limit of 8191 as written.
  // Replaced by 11 characters each, the macros make 10010, so only the substitution can cause the
  // overflow.
  const std::string xml =
      "<job_desc><task><command_line>" + line + "</command_line></task></job_desc>";
  // The smallest int is written as a difference because 2147483648 does not fit an int, so
  // negating that literal would give a wider type.
  Parsed p = parse(xml, -2147483647 - 1);
  EXPECT_EQ(ERR_BUFFER_OVERFLOW, p.rc);
  EXPECT_EQ("P: TASK::parse(): command_line longer than 8191 characters after macro substitution\n",
            p.messages);
  EXPECT_TRUE(wrapper_job().tasks.empty());
  // The same text fits with a short value.
  p = parse(xml, 7);
  EXPECT_EQ(0, p.rc);
  ASSERT_EQ(1u, wrapper_job().tasks.size());
  // 8190 / 9 gives 910 sevens, one for each macro.
  EXPECT_EQ(std::string(line.size() / 9, '7'), wrapper_job().tasks[0].command_line);
}

// A text longer than its 8191-character buffer before any substitution
// fails the same way: the task must not run with the text dropped or cut.
TEST_F(JobFile, TextTooLong) {
  for (const char* name : {"exec_dir", "setenv", "command_line"}) {
    SCOPED_TRACE(name);
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    Parsed p =
        parse("<job_desc><task>" + open + std::string(8192, 'a') + close + "</task></job_desc>");
    EXPECT_EQ(ERR_BUFFER_OVERFLOW, p.rc);
    // The message lacks "after macro substitution", which tells this failure from the one in
    // SubstitutedTextTooLong.
    EXPECT_EQ(std::string("P: TASK::parse(): ") + name + " longer than 8191 characters\n",
              p.messages);
    EXPECT_TRUE(wrapper_job().tasks.empty());
    // Exactly 8191 characters are accepted, one fewer than above, which pins the limit from both
    // sides.
    p = parse("<job_desc><task>" + open + std::string(8191, 'a') + close + "</task></job_desc>");
    EXPECT_EQ(0, p.rc);
    ASSERT_EQ(1u, wrapper_job().tasks.size());
  }
}

// The read stops at the bad pattern (parse_job_file then ends the process
// with status 1; the wrapper's program test shows that).
TEST_F(JobFile, BadPatternStopsTheRead) {
  const Parsed p = parse(
      "<job_desc><task><application>a</application></task>"
      "<zip_output><filename>x</filename><filename>(ab</filename>"
      "<filename>y</filename></zip_output>junk</job_desc>");
  EXPECT_EQ(JOB_PATTERN_FAILED, p.rc);
  // The first two lines come without the log prefix, so they hold no "P:". The text "junk" behind
  // the archive is not reported, since the read has ended by then.
  EXPECT_EQ(
      "REGEXP ERROR: unterminated ()\nre_comp_w() failed: -4\n"
      "P: job.xml:1: error: <filename> pattern \"(ab\" does not compile: parenteses () not "
      "balanced\n",
      p.messages);
  // "x" was compiled before the failure and stays; "y" was not reached.
  EXPECT_EQ(1u, wrapper_job().zip_patterns.size());
}

// A pattern too long for its 255-character buffer stops the read like one
// that does not compile: dropped, it would leave its files out of the
// output archive of a job that reports success.
TEST_F(JobFile, PatternTooLongStopsTheRead) {
  const Parsed p = parse("<job_desc><zip_output><filename>" + std::string(256, 'x') +
                         "</filename><filename>y</filename></zip_output></job_desc>");
  EXPECT_EQ(JOB_PATTERN_FAILED, p.rc);
  // The length is reported in place of a compile error, and the message gives no line of the job
  // file.
  EXPECT_EQ("P: zip_output filename pattern longer than 255 characters\n", p.messages);
  // Neither the long pattern nor the valid "y" after it is in the list.
  EXPECT_TRUE(wrapper_job().zip_patterns.empty());
  // With 255 characters the pattern just fits and compiles.
  EXPECT_EQ(0, parse("<job_desc><zip_output><filename>" + std::string(255, 'x') +
                     "</filename></zip_output></job_desc>")
                   .rc);
  EXPECT_EQ(1u, wrapper_job().zip_patterns.size());
}

}  // namespace
