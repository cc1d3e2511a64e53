// Black-box runs of the built program: a fresh installation in a temporary
// directory, started from another directory as a user would.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline const std::string banner =
    "KORVO v0.1 - run a command chosen by file signature\n";

struct inst {
    std::string root; // the temporary directory
    std::string bin;  // korvo, its data files and argv_dump
    std::string work; // the current directory of the run
};

struct run_res {
    int status = -1; // exit status, or 128 + signal
    std::string err; // standard error, whole
    std::string out; // standard output, whole
};

// A test in a fresh installation of its own, removed after the test, passed
// or failed; a failed test's is kept when the run asks (keep_asked).
class inst_test : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    inst in;
};

// A new installation: bin/ with a copy of korvo and argv_dump, empty work/.
inst make_inst();

// Every file left in bin/ is one the installation is meant to hold: no
// temporary file stays behind.
void expect_clean_bin(const inst &in);

// Removes the installation's directory tree.
void drop_inst(const inst &in);

// Whether a failed test keeps its scratch folder for a look: only when the
// run asks, with KORVO_TEST_KEEP set and not empty.
bool keep_asked();

void put_file(const std::string &path, const std::string &bytes);

// The file's bytes; "<none>" when it does not exist.
std::string get_file(const std::string &path);

bool file_exists(const std::string &path);

// Runs the program file `exe` as `argv0` with `args` from work/, PATH set
// to bin/ and `env` added ("-PATH" removes PATH), standard input from
// /dev/null. Run by root, the tree is handed to an unprivileged user first and
// run as that user, so that file permissions hold as for any user.
run_res run_prog(const inst &in, const std::string &exe,
                 const std::string &argv0, const std::vector<std::string> &args,
                 const std::vector<std::string> &env = {});

// Starts a run as run_prog does, without waiting; its output goes to files
// named after `tag`.
int start_prog(const inst &in, const std::string &exe, const std::string &argv0,
               const std::vector<std::string> &args,
               const std::vector<std::string> &env, const std::string &tag);

// Waits for a run that start_prog began.
run_res wait_prog(const inst &in, int pid, const std::string &tag);

// Runs bin/korvo, as its full path, with `args`.
run_res run_korvo(const inst &in, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {});

// What argv_dump received in its last run (from work/), argument 0 (the
// path it was started at) included; a single "<none>" when it did not run.
std::vector<std::string> dumped_all(const inst &in);

// The same with argument 0 left out.
std::vector<std::string> dumped_args(const inst &in);

// One index record as stored: little-endian numbers, signature zero-padded.
std::string idx_rec_bytes(std::uint32_t off, const std::string &sig,
                          std::uint32_t act);

// The header and filler of an index, as the program writes them.
std::string idx_header();

// The file's device (volume), inode (file index), size, modification and
// change times (seconds and nanoseconds since 1970 each), as the system
// tells them. False when it cannot be asked.
bool file_status(const std::string &path, std::array<std::uint64_t, 7> &f);

// The index `idx` as written by hand (header, then records; a header alone
// gets its filler), followed by the stamp that korvo's build writes of the
// rule file at `dat` as it is now: "KVs1", the 64-bit FNV-1a hash of its
// device, inode, size, modification and status-change times (seconds,
// nanoseconds), each as 8 bytes little-endian, and the same hash of its
// bytes, both little-endian.
std::string with_stamp(const std::string &idx, const std::string &dat);

// The stamp alone, of a rule file of the status `f` (as file_status gives
// it) and the bytes `bytes`.
std::string stamp_for(const std::array<std::uint64_t, 7> &f,
                      const std::string &bytes);
