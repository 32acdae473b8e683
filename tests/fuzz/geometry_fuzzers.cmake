# The geometry reader's fuzzers; their seed files live in geometry_corpus/ beside this file.
brakmoor_fuzzer(geometry_bsp_fuzz SOURCES geometry_bsp_fuzz.cpp LIBS geometry CORPUS ../geometry_corpus/bsp)
brakmoor_fuzzer(geometry_tga_fuzz SOURCES geometry_tga_fuzz.cpp LIBS geometry CORPUS ../geometry_corpus/tga)
