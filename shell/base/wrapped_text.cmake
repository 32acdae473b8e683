target_sources(shell_base PRIVATE wrapped_text.cpp)
target_link_libraries(shell_base PUBLIC plat_draw2d)
