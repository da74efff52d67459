// empty.cpp: placeholder translation unit for a folder without sources yet
