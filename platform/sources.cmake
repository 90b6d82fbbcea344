# The libraries of the platform layer: their sources, and the libraries each may include. The one list,
# read by the program's libraries (platform/CMakeLists.txt) and by the fuzzers, which compile
# libraries of their own with coverage instrumentation (fuzz/CMakeLists.txt).
#
#   sys      the only code that calls the operating system, one implementation per system
#   io       files: reading, writing and replacing them, settings, data lines, PNG
#   serial   the serial port: decoding what it sends, reading it on a thread of its own
#   chart    the chart control: its series, its drawing and its mouse gestures
#   widgets  the toolkit's other controls, the error box, the fonts and the timer

set(LUMETRA_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LUMETRA_LIBRARIES sys io serial chart widgets)

set(LUMETRA_LIBRARY_USES_sys sys)
set(LUMETRA_LIBRARY_USES_io sys io)
set(LUMETRA_LIBRARY_USES_serial sys io serial)
set(LUMETRA_LIBRARY_USES_chart sys io chart)
set(LUMETRA_LIBRARY_USES_widgets sys io widgets)

set(LUMETRA_LIBRARY_sys sys/system.h sys/system_calls.h sys/system_calls.cpp sys/serial.h
    sys/user_folders.h sys/code_page.h sys/window_frame.h sys/memory.h)
if(WIN32)
    list(APPEND LUMETRA_LIBRARY_sys
        sys/win32_text.h sys/system_calls_win32.h sys/win32_common.h sys/calls_win32.cpp
        sys/paths_win32.cpp sys/files_win32.cpp sys/mapping_win32.cpp sys/pages_win32.cpp
        sys/locks_win32.cpp sys/program_win32.cpp sys/termination_signals_win32.cpp
        sys/fonts_win32.cpp sys/serial_win32.cpp sys/user_folders_win32.cpp sys/code_page_win32.cpp
        sys/window_frame_win32.cpp sys/memory_win32.cpp)
else()
    list(APPEND LUMETRA_LIBRARY_sys
        sys/system_calls_posix.h sys/posix_common.h sys/calls_posix.cpp sys/paths_posix.cpp
        sys/files_posix.cpp sys/mapping_posix.cpp sys/pages_posix.cpp sys/locks_posix.cpp
        sys/program_posix.cpp sys/termination_signals_posix.cpp
        sys/fonts_posix.cpp sys/serial_posix.cpp sys/serial_posix_rate.cpp
        sys/user_folders_posix.cpp sys/code_page_posix.cpp sys/window_frame_posix.cpp
        sys/memory_posix.cpp)
endif()

set(LUMETRA_LIBRARY_io
    io/error.h
    io/io_error.h io/io_error.cpp
    io/int_conv.h io/int_conv.cpp
    io/int_width.h
    io/parallel.h io/parallel.cpp
    io/reported_runs.h
    io/file_name.h
    io/file_path.h io/file_path.cpp
    io/file_lock.h io/file_lock.cpp
    io/replacing_file_writer.h io/replacing_file_writer.cpp
    io/line_reader.h io/line_reader.cpp
    io/whole_file.h io/whole_file.cpp
    io/line_list.h io/line_list.cpp
    io/ini_encoding.h io/ini_encoding.cpp
    io/ini_file.h io/ini_file.cpp io/ini_lines.h io/ini_lines.cpp
    io/int_lines.h io/int_lines_parse.h io/int_lines_parse.cpp
    io/int_lines_read.cpp io/int_lines_read_parallel.cpp io/int_lines_write.cpp
    io/png_writer.h io/png_writer.cpp io/png_deflate.h io/png_deflate.cpp
)

set(LUMETRA_LIBRARY_serial
    serial/serial_decoder.h serial/serial_decoder.cpp
    serial/serial_port.h serial/serial_port.cpp
    serial/port_reader.h serial/port_reader.cpp
)

set(LUMETRA_LIBRARY_chart
    chart/growing_array.h chart/growing_array.cpp
    chart/series.h chart/series.cpp
    chart/min_max_summary.h chart/min_max_summary.cpp
    chart/linear_map.h chart/linear_map.cpp
    chart/decimate.h chart/decimate.cpp
    chart/span_rects.h chart/span_rects.cpp
    chart/line_painter.h chart/line_painter.cpp
    chart/chart.h chart/chart.cpp
)

set(LUMETRA_LIBRARY_widgets
    widgets/color.h
    widgets/error_box.h widgets/error_box.cpp
    widgets/timer.h widgets/timer.cpp
    widgets/fonts.h widgets/fonts.cpp
    widgets/plugin_folders.h widgets/plugin_folders.cpp
    widgets/accessibility.h widgets/accessibility.cpp
    widgets/busy_cursor.h widgets/busy_cursor.cpp
    widgets/label.h widgets/label.cpp
    widgets/glyph.h widgets/glyph.cpp
    widgets/shape.h widgets/shape.cpp
    widgets/speed_button.h widgets/speed_button.cpp
    widgets/spin_button.h widgets/spin_button.cpp
    widgets/spin_edit.h widgets/spin_edit.cpp
    widgets/check_box.h widgets/check_box.cpp
    widgets/combo_box.h widgets/combo_box.cpp
    widgets/memo.h widgets/memo.cpp
    widgets/tabbed_notebook.h widgets/tabbed_notebook.cpp
    widgets/window_place.h widgets/window_place.cpp
    widgets/color_dialog.h widgets/color_dialog.cpp
)

# The full paths of a library's sources, into out.
function(lumetra_library_sources library out)
    list(TRANSFORM LUMETRA_LIBRARY_${library} PREPEND ${LUMETRA_PLATFORM_DIR}/ OUTPUT_VARIABLE files)
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The include folder a library is compiled with: links to the libraries it may use and no others
# (under ${LUMETRA_LAYERS_DIR}/library-<library>/platform), so that an include of any other library fails
# to compile.
function(lumetra_library_include_dir library out)
    set(folders)
    foreach(used IN LISTS LUMETRA_LIBRARY_USES_${library})
        list(APPEND folders platform/${used})
    endforeach()
    lumetra_layer_include_dir(library-${library} ${folders})
    set(${out} ${LUMETRA_LAYERS_DIR}/library-${library} PARENT_SCOPE)
endfunction()
