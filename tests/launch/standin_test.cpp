// The stand-in interpreter that the launch tests trust: it must see a command line the way
// the Windows interpreter does, or a name that escaped its quotes would go unnoticed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "tests/support/temp_folder.h"

namespace {

using testing_support::TempFolder;

struct Row {
  const char* label;
  // Bytes rather than a QString, because some rows hold \x01 or \xff, which must reach the script
  // file unchanged.
  QByteArray script;
  QStringList record;        // the record's lines, fields joined by " | "
  // Rows are filled by position, so one that needs files but no options still writes {} here, as
  // wildcard_matches_short_names_too does.
  QStringList options = {};  // the stand-in's own, before the script
  QStringList files = {};    // more files beside a.txt
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace. Without
// it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const Row& r, std::ostream* os) { *os << r.label; }

class StandIn : public ::testing::TestWithParam<Row> {};

TEST_P(StandIn, RecordsWhatTheInterpreterWouldRun) {
  const Row& row = GetParam();
  TempFolder dir;
  dir.Write("Brakmoor.cmd", row.script);
  // The file that most rows copy or delete. Rows that count wildcard matches rely on the folder
  // holding just this, the script and their own files.
  dir.Write("a.txt", "a");
  for (const QString& f : row.files) dir.Write(f, "x");
  // The copy rows write into "out" and expect it to be a folder already, so it must exist before
  // the process starts.
  QDir().mkpath(dir.File("out"));
  QProcess p;
  // The script's relative names, and "Brakmoor.cmd" on the command line, resolve against this
  // folder, so what is copied or deleted stays inside it.
  p.setWorkingDirectory(dir.Path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Read by percent_expands_even_inside_quotes. The rest of the environment is inherited, so that
  // row also needs UNSET_VARIABLE_42 to be absent from it.
  env.insert("STANDIN_VALUE", "expanded");
  p.setProcessEnvironment(env);
  p.start(CMD_STANDIN_PATH,
          QStringList{"--record", dir.File("record.txt")} + row.options + QStringList{"Brakmoor.cmd"});
  // False both when the process could not start and when it is still running after 20 seconds. The
  // fatal check then ends the test before a missing or half-written record is compared.
  ASSERT_TRUE(p.waitForFinished(20000));
  QStringList lines;
  // Splitting leaves an empty piece after the final newline, and the filter drops it, so the
  // expected lists need no empty line at the end.
  for (const QByteArray& line : dir.Read("record.txt").split('\n'))
    if (!line.isEmpty()) lines << QString::fromUtf8(line).replace('\t', " | ");
  // Compares content, order and count, so an extra command that ran fails a row just as a missing
  // one does.
  EXPECT_EQ(lines, row.record);
  // Only redirection_outside_quotes names this file, but the check costs nothing for the others.
  EXPECT_FALSE(QFile::exists(dir.File("evil.txt"))) << "a redirection must never create a file";
}

// Scripts are mostly raw strings, so a backslash stands once there and twice in the expected
// lines. In the percent row, "%STANDIN_VALUE%" becomes expanded, 100%% becomes 100%, %1x leaves x
// as the script gets no arguments, and the unset variable leaves y. The script in
// byte_ff_parts_arguments is split after \xff because the b that follows would otherwise be read
// as another hex digit. chain_stops_at_a_failure and the --and-as-amp row share one script, so
// they differ only by that option.
const Row kRows[] = {
    {"operators_inside_quotes_stay",
     R"(copy "a.txt" "out\a&b|c>d.txt")",
     {"run | copy | a.txt | out\\a&b|c>d.txt", "refused | invalid name | out\\a&b|c>d.txt", "status | 1"}},
    {"ampersand_caret_and_parentheses_are_plain_in_a_path",
     R"(copy "a.txt" "out\a&b^c(d).txt")",
     {"run | copy | a.txt | out\\a&b^c(d).txt", "copied | ./a.txt | out/a&b^c(d).txt", "status | 0"}},
    {"ampersand_outside_quotes_starts_a_command",
     R"(copy a.txt out\ & calc)",
     {"run | copy | a.txt | out\\", "copied | ./a.txt | out/a.txt", "status | 0", "refused | unknown command | calc"}},
    {"redirection_outside_quotes", R"(del "a.txt" > evil.txt)", {"refused | redirection > | evil.txt"}},
    {"redirection_to_nul_is_allowed",
     R"(cmd.exe /c copy "a.txt" ".\out\" > NUL:)",
     {"run | copy | a.txt | .\\out\\", "copied | ./a.txt | ./out/a.txt", "status | 0"}},
    {"percent_expands_even_inside_quotes",
     R"(ET.exe +map "%STANDIN_VALUE%" 100%% %1x %UNSET_VARIABLE_42%y)",
     {"run | ET.exe | +map | expanded | 100% | x | y", "status | 0"}},
    {"caret_escapes_outside_quotes", R"(ET.exe a^&b "c^d")", {"run | ET.exe | a&b | c^d", "status | 0"}},
    {"nested_interpreter_parses_again",
     R"(cmd.exe /c ET.exe x ^& calc)",
     {"run | ET.exe | x", "status | 0", "refused | unknown command | calc"}},
    {"pipe_runs_nothing", R"(ET.exe a | calc)", {"refused | pipe | ET.exe a", "refused | pipe | calc"}},
    {"chain_stops_at_a_failure",
     R"(copy "missing*.pk3" out && ET.exe +map x && del "a.txt")",
     {"run | copy | missing*.pk3 | out", "status | 1", "skipped | ET.exe +map x", "skipped | del \"a.txt\""}},
    {"or_runs_after_a_failure",
     R"(nothing || ET.exe y)",
     {"refused | unknown command | nothing", "run | ET.exe | y", "status | 0"}},
    {"builtin_delimiters",
     R"(del a.txt;b.txt,c.txt)",
     {"run | del | a.txt | b.txt | c.txt", "deleted | ./a.txt", "status | 0"}},
    {"escaped_redirection_is_literal", R"(ET.exe a^>b ^<c)", {"run | ET.exe | a>b | <c", "status | 0"}},
    {"escaped_quote_opens_no_quotes",
     R"(ET.exe ^"a & calc)",
     {"run | ET.exe | a ", "status | 0", "refused | unknown command | calc"}},
    {"quoted_operators_of_every_kind",
     R"(copy "a.txt" "out\&|<>^()%%.txt")",
     {"run | copy | a.txt | out\\&|<>^()%.txt", "refused | invalid name | out\\&|<>^()%.txt", "status | 1"}},
    {"parenthesis_inside_a_command_is_plain", R"(ET.exe (a) b)", {"run | ET.exe | (a) | b", "status | 0"}},
    {"block_runs_nothing", R"((ET.exe a) & calc)", {"refused | a block in parentheses | (ET.exe a) & calc"}},
    {"block_after_an_operator_runs_nothing",
     R"(ET.exe a && (calc))",
     {"refused | a block in parentheses | ET.exe a && (calc)"}},
    {"syntax_error_runs_nothing",
     R"(ET.exe a && && calc)",
     {"refused | syntax error: an empty command beside an operator | ET.exe a && && calc"}},
    {"trailing_ampersand_is_allowed", R"(ET.exe a &)", {"run | ET.exe | a", "status | 0"}},
    {"caret_at_the_end_runs_nothing", "ET.exe a ^", {"refused | caret at the end of the line | ET.exe a ^"}},
    {"exclamation_mark_runs_nothing", R"(ET.exe "!PATH!")", {"refused | exclamation mark | ET.exe \"!PATH!\""}},
    {"percent_modifier_runs_nothing", R"(ET.exe %~dp0)", {"refused | percent form | ET.exe %~dp0"}},
    {"carriage_returns_are_dropped", "ET.exe a\rb\r", {"run | ET.exe | ab", "status | 0"}},
    {"control_character_runs_nothing", "ET.exe a\x01 & calc", {"refused | control character | ET.exe a<01> & calc"}},
    {"redirection_of_a_handle", R"(ET.exe a 2>&1)", {"refused | redirection 2>& | 1"}},
    {"quote_after_c_runs_nothing",
     R"(cmd.exe /c "ET.exe" a)",
     {"refused | quote right after /c | cmd.exe /c \"ET.exe\" a"}},
    {"copy_outside_a_script_asks_before_overwriting",
     "copy a.txt out\\\ncmd.exe /c copy a.txt out\\ > NUL:",
     {"run | copy | a.txt | out\\", "copied | ./a.txt | out/a.txt", "status | 0", "run | copy | a.txt | out\\",
      "refused | copy would ask before overwriting | out/a.txt", "status | 1"}},
    {"copy_concatenation",
     R"(copy a.txt+a.txt out\b.txt)",
     {"refused | copy concatenation | copy a.txt+a.txt out\\b.txt"}},
    {"wildcard_onto_one_file",
     R"(copy "a*.txt" "out\b.txt")",
     {"run | copy | a*.txt | out\\b.txt", "refused | several files onto one | a*.txt out\\b.txt", "status | 1"}},
    {"slash_inside_quotes",
     R"(del "a/s.txt")",
     {"run | del | a/s.txt", "refused | switch character in a name | a/s.txt", "status | 1"}},
    {"del_switch", R"(del /s a.txt)", {"run | del | /s | a.txt", "refused | del switch | /s", "status | 1"}},
    {"byte_ff_parts_arguments",
     "del a.txt\xff"
     "b.txt",
     {"run | del | a.txt | b.txt", "deleted | ./a.txt", "status | 0"}},
    {"and_as_amp_runs_the_rest_of_a_chain_after_a_failure",
     R"(copy "missing*.pk3" out && ET.exe +map x && del "a.txt")",
     {"run | copy | missing*.pk3 | out", "status | 1", "run | ET.exe | +map | x", "status | 0", "run | del | a.txt",
      "deleted | ./a.txt", "status | 0"},
     {"--and-as-amp"}},
    {"wildcard_matches_short_names_too",
     R"(copy "bk*.pk3" "out\")",
     {"run | copy | bk*.pk3 | out\\", "copied | ./bk.pk3 | out/bk.pk3", "copied | ./bk.pk3_old | out/bk.pk3_old",
      "copied | ./bk.pk3~ | out/bk.pk3~", "status | 0"},
     {},
     {"bk.pk3", "bk.pk3~", "bk.pk3_old", "bk.pk3.bak", "bk.pk", "bk.txt"}},
    {"short_names_keep_four_characters",
     R"(copy "longname*.pk3" "out\")",
     {"run | copy | longname*.pk3 | out\\", "copied | ./longname.pk3 | out/longname.pk3", "status | 0"},
     {},
     {"longname.pk3", "longname.pk3x", "long.pk3x"}},
    {"invalid_name_fails_the_copy",
     R"(copy "a|b\a*.txt" "out\" && ET.exe x)",
     {"run | copy | a|b\\a*.txt | out\\", "refused | invalid name | a|b\\a*.txt", "status | 1", "skipped | ET.exe x"}},
    {"invalid_names_are_not_deleted",
     R"(del "ab:c.txt" "a<b.txt" "a.txt")",
     {"run | del | ab:c.txt | a<b.txt | a.txt", "refused | invalid name | ab:c.txt", "refused | invalid name | a<b.txt",
      "deleted | ./a.txt", "status | 0"}},
    {"program_arguments_follow_the_c_runtime",
     R"(ET.exe "a b" c\"d "e\\" f)",
     {"run | ET.exe | a b | c\"d | e\\ | f", "status | 0"}},
};

// The label becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Table, StandIn, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });

}  // namespace
