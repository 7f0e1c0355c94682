/* A helper of the tests of the Windows build, never shipped: starts a number of copies of a
 * command at once on a desktop of their own, made for them, and ends once they all have,
 * with status 0 if each ended with 0. The first window made on a desktop starts the process
 * that makes the desktop (under Wine, explorer.exe), and a program that starts meanwhile
 * meets the desktop half made: its window made, the parent of message-only windows not yet.
 * A fresh desktop gives a suite that moment every time, whatever else runs in the same Wine
 * prefix; with HOLD, this program makes the desktop's window itself and holds the desktop
 * half made for HOLD milliseconds, so that every copy meets it so. The copies are ended with
 * this program, whichever way it ends.
 *
 * usage: start_on_new_desktop COUNT HOLD|- PROGRAM [ARG]... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { kMostCopies = 64 };

/* The command line being made, and whether it still fits. */
static char line[32768];
static size_t line_length = 0;
static int line_fits = 1;

/* Adds count copies of c to the line. */
static void put(char c, size_t count) {
  for (; count > 0; --count) {
    if (line_length + 1 >= sizeof line) {
      line_fits = 0;
      return;
    }
    line[line_length++] = c;
  }
  line[line_length] = '\0';
}

/* Adds arg to the line as the C runtime of the child reads it back: quoted where it holds a
 * space, a tab or a quote, the backslashes before a quote doubled. */
static void put_argument(const char* arg) {
  const int quoted = arg[0] == '\0' || strpbrk(arg, " \t\"") != NULL;
  size_t backslashes = 0;
  const char* c;
  if (line_length > 0) put(' ', 1);
  if (quoted) put('"', 1);
  for (c = arg; *c != '\0'; ++c) {
    if (*c == '\\') {
      ++backslashes;
    } else if (*c == '"') {
      put('\\', 2 * backslashes + 1);
      put('"', 1);
      backslashes = 0;
    } else {
      put('\\', backslashes);
      put(*c, 1);
      backslashes = 0;
    }
  }
  put('\\', quoted ? 2 * backslashes : backslashes);
  if (quoted) put('"', 1);
}

/* Ends the run for a call that failed, with its code. */
static int failed(const char* what) {
  fprintf(stderr, "start_on_new_desktop: %s: error %lu\n", what, GetLastError());
  return 2;
}

/* Serves the messages of this thread's windows, the desktop's among them, until handle is
 * signalled or ms have passed (INFINITE: no limit): a program that sends to them waits for
 * the answer. */
static void serve_until(HANDLE handle, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD passed = GetTickCount() - start;
    MSG message;
    DWORD woken;
    if (ms != INFINITE && passed >= ms) return;
    woken = MsgWaitForMultipleObjects(handle == NULL ? 0 : 1, &handle, FALSE,
                                      ms == INFINITE ? INFINITE : ms - passed, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 && handle != NULL) return;
    /* A failed wait is tried again after the messages: the copies end the run all the same. */
    if (woken == WAIT_FAILED) Sleep(10);
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE) != 0) DispatchMessageA(&message);
  }
}

int main(int argc, char** argv) {
  char name[64];
  char desktop_path[80];
  HANDLE copies[kMostCopies];
  HANDLE threads[kMostCopies];
  STARTUPINFOA startup;
  PROCESS_INFORMATION child;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  HDESK desktop;
  HANDLE job;
  const int count = argc > 1 ? atoi(argv[1]) : 0;
  const int hold = argc > 2 && strcmp(argv[2], "-") != 0;
  int status = 0;
  int i;

  if (argc < 4 || count < 1 || count > kMostCopies || (hold && atoi(argv[2]) < 0)) {
    fputs("usage: start_on_new_desktop COUNT HOLD|- PROGRAM [ARG]...\n", stderr);
    return 2;
  }
  for (i = 3; i < argc; ++i) put_argument(argv[i]);
  if (!line_fits) {
    fputs("start_on_new_desktop: the command is too long\n", stderr);
    return 2;
  }
  /* A name no earlier run has used: its desktop may still be closing. */
  (void)_snprintf(name, sizeof name, "joint_start_%lu_%lu", GetCurrentProcessId(), GetTickCount());
  (void)_snprintf(desktop_path, sizeof desktop_path, "WinSta0\\%s", name);
  desktop = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
  if (desktop == NULL) return failed("cannot make the desktop");
  if (hold) {
    /* The desktop's window as its own process makes it, by its class and without a parent,
     * from a thread on that desktop that has no window yet. */
    if (SetThreadDesktop(desktop) == 0) return failed("cannot move to the desktop");
    if (CreateWindowExA(0, MAKEINTATOM(32769), NULL, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        0, 0, 0, 0, NULL, NULL, NULL, NULL) == NULL) {
      return failed("cannot make the desktop's window");
    }
  }
  /* The copies go with this program: a job that ends its processes once its last handle,
   * this program's, is closed. */
  job = CreateJobObjectA(NULL, NULL);
  if (job == NULL) return failed("cannot make the job");
  memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
      0) {
    return failed("cannot limit the job");
  }
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop_path;
  /* Each suspended until it is in the job, so that nothing escapes it, and all let go
   * together; their standard streams are this program's. */
  for (i = 0; i < count; ++i) {
    if (CreateProcessA(NULL, line, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                       &child) == 0) {
      return failed("cannot start the command");
    }
    if (AssignProcessToJobObject(job, child.hProcess) == 0) {
      (void)TerminateProcess(child.hProcess, 2); /* ignored: it has not run a single step */
      return failed("cannot put the command in the job");
    }
    copies[i] = child.hProcess;
    threads[i] = child.hThread;
  }
  for (i = 0; i < count; ++i) {
    (void)ResumeThread(threads[i]); /* ignored: a copy that never runs fails its suite */
    (void)CloseHandle(threads[i]);  /* ignored: nothing is left to do with it */
  }
  if (hold) {
    serve_until(NULL, (DWORD)atoi(argv[2]));
    /* The parent of message-only windows, which completes the desktop. */
    if (CreateWindowExA(0, "Message", NULL, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 100,
                        100, NULL, NULL, NULL, NULL) == NULL) {
      return failed("cannot make the parent of message-only windows");
    }
  }
  for (i = 0; i < count; ++i) {
    DWORD code = 0;
    serve_until(copies[i], INFINITE);
    if (GetExitCodeProcess(copies[i], &code) == 0) return failed("lost a copy");
    if (code != 0) {
      fprintf(stderr, "start_on_new_desktop: copy %d ended with status %lu\n", i + 1, code);
      if (status == 0) status = (int)code;
    }
  }
  return status;
}
