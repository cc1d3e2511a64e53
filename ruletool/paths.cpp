// Where the data files of the korvo installation at hand lie.
#include "ruletool/paths.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "plat/path.h"

data_paths data_in(std::string dir)
{
    // Named by its whole path in what korvo-rules prints.
    std::error_code ec;
    const auto abs = std::filesystem::absolute(dir, ec);
    if (!dir.empty() && !ec)
        dir = abs.lexically_normal().string();
    dir = dir_prefix(std::move(dir));
    return {dir, dir + "fileid.dat", dir + "fileid.idx"};
}

data_paths data_found(const char *argv0)
{
    std::string dir = prog_data_dir("korvo");
    if (dir.empty())
        dir = data_dir(argv0);
    return data_in(dir);
}
