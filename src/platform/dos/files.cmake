# File layer of qb_dos: the file-system interface, drive letters and DOS names.
set(QB_DOS_FILE_SOURCES file_system.cpp mem_file_system.cpp file_names.cpp drives.cpp file_lock.cpp)
set(QB_DOS_FILE_TESTS file_system_test.cpp file_names_test.cpp drives_test.cpp file_lock_test.cpp)
