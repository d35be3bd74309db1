// lib/kavri_error.cpp - message texts of the error codes.
#include "lib/kavri_error.h"

#include <cstdio>

#include "kavri/kavri_errors.h"
#include "lib/error_numbers.h"

namespace {

// One row of the lookup table: a code and the message for it. Rows are found by comparing codes
// one after another, so they need no numeric order and gaps between codes do no harm. If two rows
// held the same code, the earlier one would be used and the later one would be unreachable.
struct ERROR_TEXT {
  // Compared for exact equality, sign included; a code is not mapped to a range or a class of
  // errors.
  int code;
  // Points to a string literal, which lasts as long as the program. A caller may therefore keep
  // this pointer, must not free it, and is not affected by later lookups.
  const char* text;
};

// One entry per code that has a text; every other value is formatted.
constexpr ERROR_TEXT error_texts[] = {
    {KAVRI_SUCCESS, "Success"},
    {HTTP_FILE_NOT_FOUND, "HTTP file not found"},
    {HTTP_PROXY_AUTH, "HTTP proxy authentication failure"},
    {HTTP_RANGE, "HTTP range request error"},
    {HTTP_INTERNAL_SERVER_ERROR, "HTTP internal server error"},
    {HTTP_NOT_IMPLEMENTED, "HTTP not implemented"},
    {HTTP_BAD_GATEWAY, "HTTP bad gateway"},
    {HTTP_SERVICE_UNAVAILABLE, "HTTP service unavailable"},
    {HTTP_GATEWAY_TIMEOUT, "HTTP gateway timeout"},
    {ERR_SELECT, "select() failed"},
    {ERR_MALLOC, "malloc() failed"},
    {ERR_READ, "read() failed"},
    {ERR_WRITE, "write() failed"},
    {ERR_FREAD, "fread() failed"},
    {ERR_FWRITE, "fwrite() failed"},
    {ERR_IO, "system I/O error"},
    {ERR_CONNECT, "connect() failed"},
    {ERR_FOPEN, "fopen() failed"},
    {ERR_RENAME, "rename() failed"},
    {ERR_UNLINK, "unlink() failed"},
    {ERR_OPENDIR, "opendir() failed"},
    {ERR_XML_PARSE, "unexpected XML tag or syntax"},
    {ERR_GETHOSTBYNAME, "can't resolve hostname"},
    {ERR_GIVEUP_DOWNLOAD, "file download timed out"},
    {ERR_GIVEUP_UPLOAD, "file upload timed out"},
    {ERR_NULL, "unexpected null pointer"},
    {ERR_NEG, "unexpected negative value"},
    {ERR_BUFFER_OVERFLOW, "buffer overflow"},
    {ERR_MD5_FAILED, "md5 checksum failed for file"},
    {ERR_RSA_FAILED, "RSA key check failed for file"},
    {ERR_OPEN, "open() failed"},
    {ERR_DUP2, "dup() failed"},
    {ERR_NO_SIGNATURE, "no signature"},
    {ERR_THREAD, "thread failure"},
    {ERR_SIGNAL_CATCH, "caught signal"},
    {ERR_UPLOAD_TRANSIENT, "transient upload error"},
    {ERR_UPLOAD_PERMANENT, "permanent upload error"},
    {ERR_IDLE_PERIOD, "user preferences say can't start work"},
    {ERR_ALREADY_ATTACHED, "already attached to project"},
    {ERR_FILE_TOO_BIG, "file size too big"},
    {ERR_GETRUSAGE, "getrusage() failed"},
    {ERR_BENCHMARK_FAILED, "benchmark failed"},
    {ERR_BAD_HEX_FORMAT, "hex format key data bad"},
    {ERR_DB_NOT_FOUND, "no database rows found in lookup/enumerate"},
    {ERR_DB_NOT_UNIQUE, "database lookup not unique"},
    {ERR_DB_CANT_CONNECT, "can't connect to database"},
    {ERR_GETS, "gets()/fgets() failedj"},
    {ERR_SCANF, "scanf()/fscanf() failed"},
    {ERR_READDIR, "readdir() failed"},
    {ERR_SHMGET, "shmget() failed"},
    {ERR_SHMCTL, "shmctl() failed"},
    {ERR_SHMAT, "shmat() failed"},
    {ERR_FORK, "fork() failed"},
    {ERR_EXEC, "exec() failed"},
    {ERR_NOT_EXITED, "process didn't exit"},
    {ERR_NOT_IMPLEMENTED, "system call not implemented"},
    {ERR_GETHOSTNAME, "gethostname() failed"},
    {ERR_NETOPEN, "netopen() failed"},
    {ERR_SOCKET, "socket() failed"},
    {ERR_FCNTL, "fcntl() failed"},
    {ERR_AUTHENTICATOR, "authentication error"},
    {ERR_SCHED_SHMEM, "scheduler shared memory contents bad"},
    {ERR_ASYNCSELECT, "async select() failed"},
    {ERR_BAD_RESULT_STATE, "bad result state"},
    {ERR_DB_CANT_INIT, "can't init database"},
    {ERR_NOT_UNIQUE, "state files have redundant entries"},
    {ERR_NOT_FOUND, "not found"},
    {ERR_NO_EXIT_STATUS, "no exit status in scheduler request"},
    {ERR_FILE_MISSING, "file missing"},
    {ERR_SEMGET, "semget() failed"},
    {ERR_SEMCTL, "semctl() failed"},
    {ERR_SEMOP, "semop() failed"},
    {ERR_FTOK, "ftok() failed"},
    {ERR_SOCKS_UNKNOWN_FAILURE, "SOCKS: unknown error"},
    {ERR_SOCKS_REQUEST_FAILED, "SOCKS: request failed"},
    {ERR_SOCKS_BAD_USER_PASS, "SOCKS: bad user password"},
    {ERR_SOCKS_UNKNOWN_SERVER_VERSION, "SOCKS: unknown server version"},
    {ERR_SOCKS_UNSUPPORTED, "SOCKS: unsupported"},
    {ERR_SOCKS_CANT_REACH_HOST, "SOCKS: can't reach host"},
    {ERR_SOCKS_CONN_REFUSED, "SOCKS: connection refused"},
    {ERR_TIMER_INIT, "timer init"},
    {ERR_INVALID_PARAM, "invalid parameter"},
    {ERR_SIGNAL_OP, "signal op"},
    {ERR_BIND, "bind() failed"},
    {ERR_LISTEN, "listen() failed"},
    {ERR_TIMEOUT, "timeout"},
    {ERR_PROJECT_DOWN, "project down"},
    {ERR_HTTP_TRANSIENT, "transient HTTP error"},
    {ERR_RESULT_START, "result start failed"},
    {ERR_RESULT_DOWNLOAD, "result download failed"},
    {ERR_RESULT_UPLOAD, "result upload failed"},
    {ERR_INVALID_URL, "invalid URL"},
    {ERR_MAJOR_VERSION, "bad major version"},
    {ERR_NO_OPTION, "no option"},
    {ERR_MKDIR, "mkdir() failed"},
    {ERR_INVALID_EVENT, "invalid event"},
    {ERR_ALREADY_RUNNING, "already running"},
    {ERR_NO_APP_VERSION, "no app version"},
    {ERR_WU_USER_RULE, "user already did result for this workunit"},
    {ERR_ABORTED_VIA_GUI, "result aborted via GUI"},
    {ERR_INSUFFICIENT_RESOURCE, "insufficient resources"},
    {ERR_RETRY, "retry"},
    {ERR_WRONG_SIZE, "wrong size"},
    {ERR_USER_PERMISSION, "user permission"},
    {ERR_SHMEM_NAME, "can't get shared mem segment name"},
    {ERR_NO_NETWORK_CONNECTION, "no available network connection"},
    {ERR_IN_PROGRESS, "operation in progress"},
    {ERR_BAD_EMAIL_ADDR, "bad email address"},
    {ERR_BAD_PASSWD, "bad password"},
    {ERR_ACCT_CREATION_DISABLED, "account creation disabled"},
    {ERR_ATTACH_FAIL_INIT, "Couldn't start master page download"},
    {ERR_ATTACH_FAIL_DOWNLOAD, "Couldn't download master page"},
    {ERR_ATTACH_FAIL_PARSE, "Couldn't parse master page"},
    {ERR_ATTACH_FAIL_BAD_KEY, "Invalid account key"},
    {ERR_ATTACH_FAIL_FILE_WRITE, "Couldn't write account file"},
    {ERR_FFLUSH, "fflush() failed"},
    {ERR_FSYNC, "fsync() failed"},
    {ERR_TRUNCATE, "truncate() failed"},
    {ERR_GETGRNAM, "getgrnam() failed"},
    {ERR_CHOWN, "chown() failed"},
    {ERR_HTTP_PERMANENT, "permanent HTTP error"},
    {ERR_BAD_FILENAME, "file name is empty or has '..'"},
    {ERR_TOO_MANY_EXITS, "application exited too many times"},
    {ERR_RMDIR, "rmdir() failed"},
    {ERR_SYMLINK, "symlink() failed"},
    {ERR_DB_CONN_LOST, "DB connection lost during enumeration"},
    {ERR_CRYPTO, "encryption error"},
    {ERR_ABORTED_ON_EXIT, "job was aborted on client exit"},
    {ERR_PROC_PARSE, "a /proc entry was not parsed correctly"},
};

// Text for codes without an entry; overwritten by the next such call.
char unknown_text[128];

}  // namespace

// Looks the code up in error_texts and falls back to a formatted number. The result is not null in
// either case, so it can go straight into a "%s". How long it stays valid differs: a table text is
// permanent, while a formatted one lasts until the next code without a row. Copy the text when it
// must outlive another call.
const char* kavrierror(int code) noexcept {
  // A linear scan, which costs at most one comparison per row. A new row takes effect without any
  // other change here, because the loop takes its bounds from the array itself.
  for (const ERROR_TEXT& e : error_texts) {
    // Success is an ordinary row too, so it gives "Success" and does not reach the formatted
    // fallback.
    if (e.code == code) return e.text;
  }
  // A code of 12345 without a row would give "Error 12345". The buffer has ample room for the
  // prefix, a sign and the digits of an int, so the number is not cut short.
  std::snprintf(unknown_text, sizeof unknown_text, "Error %d", code);
  // This is the shared buffer, not a copy. If two codes without rows are looked up within one
  // printf call, both arguments point here and the same number is printed twice.
  return unknown_text;
}

// The codes applications see are these same numbers under names of their
// own.
static_assert(KAVRI_ERR_WRITE == ERR_WRITE);
// These checks run at compile time and cost nothing in the program. They matter because
// kavri_strerror hands its argument on without translating it: if one header were renumbered
// alone, an application would get the text of a different error, or only a number. With the check
// the build stops instead. A further code published under a second name needs a line of its own
// here, as pairs not listed are not compared.
static_assert(KAVRI_ERR_FOPEN == ERR_FOPEN);
static_assert(KAVRI_ERR_XML_PARSE == ERR_XML_PARSE);
static_assert(KAVRI_ERR_NULL == ERR_NULL);
static_assert(KAVRI_ERR_BUFFER_OVERFLOW == ERR_BUFFER_OVERFLOW);
static_assert(KAVRI_ERR_FORK == ERR_FORK);
static_assert(KAVRI_ERR_NOT_FOUND == ERR_NOT_FOUND);
static_assert(KAVRI_ERR_NO_OPTION == ERR_NO_OPTION);

// The application's entry point adds no state or text of its own. It shares the table and also the
// fallback buffer with kavrierror, so a call to either one can overwrite a formatted text that the
// other returned earlier.
const char* kavri_strerror(int code) noexcept { return kavrierror(code); }

// Counts the rows of the table, the success row among them. The fallback is not a row and is not
// counted, and a code entered twice would count twice.
int kavri_error_text_count() noexcept {
  // The division works because error_texts is a true array in this scope; on a pointer it would
  // give a wrong number. The count therefore follows the table when rows are added or removed.
  return static_cast<int>(sizeof error_texts / sizeof error_texts[0]);
}
