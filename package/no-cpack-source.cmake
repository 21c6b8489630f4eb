# SPDX-License-Identifier: MIT
# Run by cpack --config CPackSourceConfig.cmake (and the package_source
# target), which would pack the working tree: refuses, and names the target
# that makes the source tarball from the commit.
message(FATAL_ERROR "the source tarball is made from the commit by git "
                    "archive: cmake --build <build> --target source_tarball")
