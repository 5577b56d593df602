# Run while installing: writes the desktop entry QLF_DESKTOP_ENTRY from
# QLF_DESKTOP_TEMPLATE, its Exec naming QLF_PROGRAM_PATH as the desktop entry
# rules want it written (quoted where the path holds a space or another
# reserved character, and escaped inside the quotes).
# A relative --prefix installs below the folder cmake runs in; the desktop
# starts programs from elsewhere.
get_filename_component(exec "${QLF_PROGRAM_PATH}" ABSOLUTE)
if(exec MATCHES "\n")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line feed: ${exec}")
endif()
# A percent sign is a field code unless doubled.
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  # Inside quotes a backslash escapes ", `, $ and itself; the value's own
  # string escaping then doubles every backslash.
  string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\\\"" exec "${exec}")
  string(REPLACE "`" "\\\\`" exec "${exec}")
  string(REPLACE "$" "\\\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(QLF_DESKTOP_EXEC "${exec}")
configure_file("${QLF_DESKTOP_TEMPLATE}" "${QLF_DESKTOP_ENTRY}" @ONLY)
