// name_clash.cpp - an application's own functions and data under names
// that the runtime uses inside (same names, same parameter types), linked
// into the native-app example by the package tests.
//
// Against the static library the link must succeed (the runtime's own
// definitions are not visible to the linker); against the shared library
// the runtime must keep calling its own. Before main the application calls
// each of its functions once and checks that its own answered; any later
// call of one of them can only come from the runtime, which is then caught
// reaching into the application: the process aborts with a message.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Data of the same names.
const char* api_version = "the application's own";
int g_timer[4] = {1, 2, 3, 4};
int g_aid = 5;
int xml_graphics_modes = 6;

namespace {

bool g_checked = false;

void called(const char* name) {
  if (!g_checked) return;
  std::fprintf(stderr, "name-clash: the runtime called the application's %s\n", name);
  std::abort();
}

}  // namespace

double dtime() {
  called("dtime");
  return -1;
}
bool parse_bool(const char*, const char*, bool& out) {
  called("parse_bool");
  out = true;
  return true;
}
void escape_url(const char*, char* out, int) {
  called("escape_url");
  std::strcpy(out, "own");
}
DIR* dir_open(const char*) {
  called("dir_open");
  return nullptr;
}
int copy_stream(FILE*, FILE*) {
  called("copy_stream");
  return -2;
}
void* client_shm() {
  called("client_shm");
  return &g_aid;
}
int timer_tick() {
  called("timer_tick");
  return -3;
}
bool process_exists(int) {
  called("process_exists");
  return false;
}
const char* kavrierror(int) {
  called("kavrierror");
  return "own";
}
void strip_whitespace(char* s) {
  called("strip_whitespace");
  s[0] = 'O';
}
bool is_symlink(const char*) {
  called("is_symlink");
  return true;
}
int file_size(const char*, double& size) {
  called("file_size");
  size = 7;
  return 0;
}
int parse_int(const char*, const char*, int& out) {
  called("parse_int");
  out = 8;
  return 1;
}

namespace {

// Runs before main: every call above must reach the application's own
// definition.
struct CHECK {
  CHECK() {
    bool b = false;
    int i = 0;
    double d = 0;
    char text[8] = "x";
    escape_url("a b", text, sizeof text);
    const bool own = dtime() == -1 && parse_bool("", "", b) && b && std::strcmp(text, "own") == 0 &&
                     dir_open(".") == nullptr && copy_stream(stdin, stdout) == -2 &&
                     client_shm() == &g_aid && timer_tick() == -3 && !process_exists(1) &&
                     std::strcmp(kavrierror(0), "own") == 0 && is_symlink("/") &&
                     file_size("/", d) == 0 && d == 7 && parse_int("", "", i) == 1 && i == 8 &&
                     std::strcmp(api_version, "the application's own") == 0 && g_timer[3] == 4 &&
                     xml_graphics_modes == 6;
    strip_whitespace(text);
    if (!own || text[0] != 'O') {
      std::fprintf(stderr, "name-clash: a call did not reach the application's own definition\n");
      std::exit(3);
    }
    g_checked = true;
  }
} check;

}  // namespace
