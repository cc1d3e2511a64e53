# The tests, one list for both systems' builds. The first runs on both;
# the second needs calls that only POSIX has, and runs there alone.
set(korvo_test_srcs
  launch/act_test.cpp
  launch/strexg_test.cpp
  match/scan_test.cpp
  opener/mime_test.cpp
  plat/replace_test.cpp
  ruledb/conv_test.cpp
  ruledb/trust_test.cpp
  ruletool/import_test.cpp
  ruletool/quote_test.cpp
  ruletool/ruleset_test.cpp
  ruletool/shadow_test.cpp
  tests/cli_test.cpp
  tests/fixture_common.cpp
)
set(korvo_posix_test_srcs
  # a rule file that fails part-way: fopencookie
  ruledb/build_test.cpp
  # symbolic links and the search along PATH for the program's own file
  tests/datadir_test.cpp
  # signals, descriptors, limits and concurrent runs: fork, kill, fcntl
  tests/fault_test.cpp
  # starting programs as another user: fork, setuid, execve
  tests/fixture.cpp
  # a desktop's database and rule files through links: POSIX paths
  tests/import_cli_test.cpp
  # modes, owners and symbolic links of the data directory, POSIX paths
  tests/ruletool_test.cpp
  # programs of korvo-open's name in several directories: POSIX paths
  tests/which_open_test.cpp
)
