/* The stand-in's editor mode: gvim's single-server protocol, as
   "gvim --remote-tab-silent FILE..." follows it, and the questions gvim's
   server answers: no lock, so that starts that come at once race as real
   ones do.

   <exe>.server holds  ready <start-up ms> <named after ms> [OPTION...]  or
   never <lifetime ms>, where an OPTION is
     busy=<ms>    a hand-over keeps the editor busy this long per file
                  (default 0: it is carried out at once)
     drop=1       a hand-over that comes while the editor is busy is lost,
                  as gvim 9.0 loses the keys of a client that come while it
                  carries out the ones before (default 0: it waits and is
                  carried out after the current one, as gvim 9.2 does)
     answers=0    the server window answers no expression, as an old build
                  or another editor (default 1)
     lose=<n>     the first n hand-overs the editor is given are lost, as
                  gvim loses the keys of a hand-over that another client's
                  keys overtook (default 0)
     refuse=<n>   the n-th question since the last hand-over (or the start),
                  when it comes while the editor is busy, gets an error for
                  its answer, as gvim refuses one now and then while it opens
                  files (default 0: none). Each question to make the last
                  tab current is recorded ("tablast").
     keys=0       the server window refuses keys (returns 0 for them), as a
                  server that will not take a hand-over (default 1)

   A start with "--remote-tab-silent" first looks for a running editor (a
   server registered by a stand-in at the same path): when it finds one, it
   hands the files after the option to it (WM_COPYDATA; the one registered
   first when there are several, as clients go to the server name that was
   taken first), as written, with its own current folder, against which
   the editor makes them full (gvim's client has its server change to the
   client's folder before it opens them, and back after), and ends. When it finds none, or the
   hand-over fails (5 seconds without an answer, or none at all from a server the system deems hung,
   as gvim sends), it becomes an editor itself, as gvim does. A start with "-d" among its arguments
   is always a new editor (diff mode), as is a start with other arguments or none at all (a bare
   gvim starts a new editor; it does not bring a running one forward).

   A new editor holds the files it was started with, made full against its
   own folder; in "ready" mode it
   waits the start-up time without pumping messages (WaitForInputIdle keeps
   waiting), then makes its server window, a hidden top-level window of the
   class "VIM_MESSAGES" with an empty title, and pumps messages for the
   second time given (WaitForInputIdle returns) before it registers: the
   server window is titled with its server name ("GVIM", or "GVIM1" and on
   when that is taken) and becomes findable by clients, and then its main
   window, of the class "Vim", titled "<first file's name> - GVIM"
   ("[No Name] - GVIM" with no file), which a launcher's window scan takes
   for the editor's, is shown. As measured with gvim here: its server is
   named before its main window shows in most starts, and it may be ready
   for input before its server is named. It is then busy with its start
   files for the busy time of each. Then it pumps messages, holding each
   file handed to it (at its server window) from the moment the hand-over
   is carried out (gvim's :drop makes them buffers as it begins), busy for
   the busy time of each file (a timer: it answers questions meanwhile),
   and then titling its main window for the first file of the hand-over, as
   gvim does once it has opened them, until <exe>.quit exists, WM_CLOSE or
   120 seconds. In "never" mode it never registers nor pumps, and ends
   after its lifetime or at <exe>.quit.

   The server window answers gvim's server messages (WM_COPYDATA, wParam
   the client's window, dwData the kind): 20 names the encoding of the
   expressions that follow (remembered; UTF-8 or else the ANSI code page);
   10 is an expression, answered at once to the client's window with 20
   ("utf-8") and then 11 with the result or 12 with an error text (each
   NUL-terminated), by SendMessageTimeout; it returns what the client's
   window returned. It knows the expressions the launcher sends:
     [(has_key(g:,'LIST')?repeat('0',0xN):]join(map([ITEMS],
         'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||
         bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '')[)]
         . '|' . (exists('*state') ? state('mS') : '?')     (one line)
       ITEMS: separated by ",", each a name or a pair [NAME,NAME] (Vim
       single-quoted strings); the answer has a '1' for each item held (a
       pair by either name, an empty second one standing for the first's
       target, which is the first itself here: no shortcuts), by full
       names compared without regard to case, a relative name taken in the
       editor's folder, else '0'; with the has_key part, N zeros while the
       list LIST is there; then '|', then "m" while a hand-over waits, "S"
       while one (or the start files) is carried out
     len(extend(g:, {'LIST': {'c': CMD, 'f': [[NAME,0|1|2],...]}}))
                                      makes the list LIST (replacing one of
                                      that name; CMD, the command that opens
                                      them, is not read), answered with the
                                      number of lists, as len(g:)
     len(extend(g:LIST.f, [[NAME,0|1|2],...]))     adds to it, answered with
                                      its length; E121 when it is not there
     execute('tablast')                                  answered ""
   Anything else gets 12 with "E449: Invalid expression received: "<it>"".
   0 is keys to type, in the encoding named before: taken (1) at once, also
   while busy, as gvim takes them. Keys that take a list as the launcher's
   do, let g:_lumbra=g:LIST.f, are a hand-over of its names, made
   full against the editor's own folder (gvim's, as no ":cd" comes with
   them), carried out, kept or lost as a client's hand-over is: the list
   is taken away when they are carried out (at once, or when a hand-over
   kept for later comes to its turn), and stays when they are lost, as
   nothing takes it then; each file is held only when the editor comes to
   it (after the busy time of the ones before; a file it holds already
   takes none), as the keys' loop makes one buffer after the other; a
   "tablast|" before the list is recorded as the tab question is. Keys
   naming no list there open nothing; keys=0 refuses the keys and drops
   the list they name.

   Each editor process records to a file of its own,
   <exe>.editor.<pid>.<tick count>:
     editor pid=<n> role=<tab|diff|bare|files>
     file wide=<hex UTF-16LE> ansi=<hex in the ANSI code page>   (each held
                                      file as the client wrote it, in the
                                      order held)
     dropped wide=<hex> ansi=<hex>    (each file of a hand-over lost in drop
                                      mode)
     keys taken=<0|1> data=<hex>      (each keys message, its data as it
                                      came, NUL and all)
     list pid=<n> data=<hex>          (each expression that sets a list, and
                                      the process of the client that sent
                                      it)
     server hwnd=<hex>                          (when it registered)
     end                                        (when it ends)
   A client records  client pid=<n> server=<hwnd hex>  in
   <exe>.client.<pid>.<tick count>. */
#include <ctype.h>

#include "standin.h"
/* after windows.h, which it needs */
#include <shellapi.h>

#define HANDED_FILES 0x4C4D4246 /* WM_COPYDATA's dwData: files of a client */
/* gvim's server messages (WM_COPYDATA's dwData) */
#define COPYDATA_KEYS 0
#define COPYDATA_EXPR 10
#define COPYDATA_RESULT 11
#define COPYDATA_ERROR_RESULT 12
#define COPYDATA_ENCODING 20
#define ANSWER_TIMEOUT_MS 5000 /* gvim's for its answers */
#define BUSY_TIMER 1           /* the server window's timer while it is busy */

static WCHAR g_record[MAX_PATH + 64];
static WCHAR* g_quit;
static WCHAR g_mark[48];

/* The options of <exe>.server. */
static DWORD g_busyPerFile;
static BOOL g_drop;
static unsigned long g_lose;
static BOOL g_answers = TRUE;
static unsigned long g_refuseAt;       /* the question after a hand-over refused; 0: none */
static unsigned long g_questionsSince; /* questions since the last hand-over carried out */
static BOOL g_takesKeys = TRUE;

static void Record(const char* text) { AppendExclusiveW(g_record, text, (DWORD)strlen(text)); }

/* Names the record file of this process: <exe>.<kind>.<pid>.<tick count>. */
static void NameRecord(const WCHAR* kind) {
  WCHAR suffix[64];
  swprintf(suffix, 64, L".%ls.%lu.%lu", kind, GetCurrentProcessId(), GetTickCount());
  WCHAR* path = SelfPath(suffix);
  if (path) swprintf(g_record, MAX_PATH + 64, L"%ls", path);
  free(path);
}

/* Records "<head> wide=<hex> ansi=<hex>" for a file. */
static void RecordFile(const char* head, const WCHAR* file) {
  int wideSize = (int)(2 * wcslen(file));
  int ansiSize = WideCharToMultiByte(CP_ACP, 0, file, -1, NULL, 0, NULL, NULL);
  char* ansi = (char*)malloc(ansiSize > 0 ? (size_t)ansiSize : 1);
  if (!ansi) return;
  ansiSize = WideCharToMultiByte(CP_ACP, 0, file, -1, ansi, ansiSize, NULL, NULL);
  Text line = {0};
  TextAppend(&line, head);
  TextAppend(&line, " wide=");
  TextAppendHex(&line, (const char*)file, (size_t)wideSize);
  TextAppend(&line, " ansi=");
  TextAppendHex(&line, ansi, ansiSize > 0 ? (size_t)ansiSize - 1 : 0);
  TextAppend(&line, "\r\n");
  if (line.data) Record(line.data);
  free(line.data);
  free(ansi);
}

/* `name` made full against the current folder, in a new buffer (a copy of
   it when the system cannot). */
static WCHAR* FullName(const WCHAR* name) {
  DWORD size = *name ? GetFullPathNameW(name, 0, NULL, NULL) : 0;
  WCHAR* full = (WCHAR*)malloc((size > wcslen(name) ? size : wcslen(name) + 1) * sizeof(WCHAR));
  if (!full) return NULL;
  DWORD length = size ? GetFullPathNameW(name, size, full, NULL) : 0;
  if (length == 0 || length >= size) wcscpy(full, name);
  return full;
}

/* The full names of the held files, in lower case (gvim compares file
   names without regard to case on Windows), in a hash table of open
   addressing, so that a question about many names among many held files is
   answered at once, as gvim's is. */
static WCHAR** g_held;
static size_t g_heldCount, g_heldRoom; /* g_heldRoom: a power of two, or 0 */

static size_t HashOf(const WCHAR* name) {
  size_t hash = 2166136261U;
  for (const WCHAR* c = name; *c; ++c) hash = (hash ^ *c) * 16777619U;
  return hash;
}

/* The slot of `full` in the table: where it is, or the empty one where it
   would go. */
static size_t SlotOf(WCHAR** table, size_t room, const WCHAR* full) {
  size_t slot = HashOf(full) & (room - 1);
  while (table[slot] && wcscmp(table[slot], full) != 0) slot = (slot + 1) & (room - 1);
  return slot;
}

/* The name made full against the current folder, in lower case, in a new
   buffer. */
static WCHAR* Key(const WCHAR* name) {
  WCHAR* full = FullName(name);
  if (full) CharLowerW(full);
  return full;
}

/* Holds a file by its name made full against the current folder (once: a
   buffer of that name stays one buffer). */
static void Hold(const WCHAR* name) {
  if (2 * (g_heldCount + 1) > g_heldRoom) {
    size_t room = g_heldRoom ? 2 * g_heldRoom : 1024;
    WCHAR** grown = (WCHAR**)calloc(room, sizeof(WCHAR*));
    if (!grown) return;
    for (size_t i = 0; i < g_heldRoom; ++i)
      if (g_held[i]) grown[SlotOf(grown, room, g_held[i])] = g_held[i];
    free(g_held);
    g_held = grown;
    g_heldRoom = room;
  }
  WCHAR* full = Key(name);
  if (!full) return;
  size_t slot = SlotOf(g_held, g_heldRoom, full);
  if (g_held[slot]) {
    free(full);
    return;
  }
  g_held[slot] = full;
  ++g_heldCount;
}

static BOOL Holds(const WCHAR* name) {
  if (!g_heldRoom) return FALSE;
  WCHAR* full = Key(name);
  if (!full) return FALSE;
  BOOL found = g_held[SlotOf(g_held, g_heldRoom, full)] != NULL;
  free(full);
  return found;
}

/* The server windows of stand-ins at this path bear a property of this
   name: the tick count of its registration (odd, never 0). */
static void MakeMarkName(void) {
  WCHAR path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH] = L'\0';
  CharLowerW(path);
  unsigned long hash = 2166136261UL;
  for (const WCHAR* c = path; *c; ++c) hash = ((hash ^ *c) * 16777619UL) & 0xFFFFFFFFUL;
  swprintf(g_mark, sizeof g_mark / sizeof g_mark[0], L"StandinServer-%08lx", hash);
}

typedef struct {
  HWND server;
  ULONG_PTR registered;
} Search;

static BOOL CALLBACK FindServer(HWND window, LPARAM value) {
  Search* search = (Search*)value;
  WCHAR name[64];
  if (!GetClassNameW(window, name, 64) || wcscmp(name, L"VIM_MESSAGES") != 0) return TRUE;
  ULONG_PTR registered = (ULONG_PTR)GetPropW(window, g_mark);
  if (registered == 0) return TRUE;
  if (!search->server || registered < search->registered ||
      (registered == search->registered && window < search->server)) {
    search->server = window;
    search->registered = registered;
  }
  return TRUE;
}

/* Appends a wide text with its terminating NUL to `data`; FALSE when
   memory runs out. */
static BOOL AppendWide(Text* data, const WCHAR* text) {
  size_t size = (wcslen(text) + 1) * sizeof(WCHAR);
  if (data->size + size > data->capacity) {
    size_t capacity = (data->capacity + size) * 2;
    char* grown = (char*)realloc(data->data, capacity);
    if (!grown) return FALSE;
    data->data = grown;
    data->capacity = capacity;
  }
  memcpy(data->data + data->size, text, size);
  data->size += size;
  return TRUE;
}

/* Hands the files to the server: the client's current folder, then each
   file as written, NUL-terminated each, then a NUL; TRUE when it took
   them. */
static BOOL HandOver(HWND server, WCHAR** files, int count) {
  Text data = {0};
  WCHAR folder[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
  BOOL made = length > 0 && length <= MAX_PATH && AppendWide(&data, folder);
  for (int i = 0; i < count && made; ++i) made = AppendWide(&data, files[i]);
  BOOL sent = FALSE;
  DWORD_PTR result = 0;
  if (made && AppendWide(&data, L"")) {
    COPYDATASTRUCT copy = {HANDED_FILES, (DWORD)data.size, data.data};
    sent = SendMessageTimeoutW(server, WM_COPYDATA, 0, (LPARAM)&copy, SMTO_ABORTIFHUNG, 5000,
                               &result) != 0;
  }
  free(data.data);
  return sent && result == TRUE;
}

static HWND g_main; /* the main window, once made */

/* "<file's name> - GVIM" ("[No Name] - GVIM" for none), as gvim titles its
   main window. */
static void TitleFor(const WCHAR* file, WCHAR* title) {
  wcscpy(title, L"[No Name]");
  if (file) {
    const WCHAR* name = file;
    for (const WCHAR* c = file; *c; ++c)
      if (*c == L'\\' || *c == L'/') name = c + 1;
    swprintf(title, MAX_PATH, L"%.*ls", MAX_PATH - 1, name);
  }
  wcscat(title, L" - GVIM");
}

/* The lists that expressions set (g:<name>, as the launcher sets the names
   of a hand-over by keys before the keys): each name a wide text with its
   NUL, in the order they came, until keys take the list away. */
typedef struct List {
  char* name;
  Text names;
  size_t count;
  struct List* next;
} List;

static List* g_lists;

/* Where the list of this name is in g_lists (*at NULL when there is none). */
static List** FindList(const char* name) {
  List** at = &g_lists;
  while (*at && strcmp((*at)->name, name) != 0) at = &(*at)->next;
  return at;
}

static void RemoveList(List** at) {
  List* gone = *at;
  *at = gone->next;
  free(gone->name);
  free(gone->names.data);
  free(gone);
}

/* The hand-overs: the one carried out (or the start files), during which
   the editor is busy, and those that wait for it, in the order they came.
   A client's hand-over is its data: its folder, then the files; one by
   keys, the list they take when they are carried out. */
typedef struct Waiting {
  WCHAR* files;
  char* list;
  struct Waiting* next;
} Waiting;

static BOOL g_busy;
static WCHAR g_doneTitle[MAX_PATH + 16]; /* the main window's once it is done; "" for none */
static Waiting* g_waiting;
static Waiting** g_waitingEnd = &g_waiting;

static void Retitle(void) {
  if (g_main && *g_doneTitle) SetWindowTextW(g_main, g_doneTitle);
  *g_doneTitle = L'\0';
}

/* Keeps the editor busy for the busy time of `count` files; then it titles
   its main window with g_doneTitle. */
static void BeBusy(HWND server, size_t count) {
  if (g_busyPerFile == 0 || count == 0) {
    Retitle();
    return;
  }
  g_busy = TRUE;
  SetTimer(server, BUSY_TIMER, g_busyPerFile * (DWORD)count, NULL);
}

static WCHAR g_folder[MAX_PATH + 1]; /* the editor's own current folder */

/* A hand-over by keys carried out file by file: its data (owned), and its
   next file; NULL when there is none. */
static WCHAR* g_carrying;
static const WCHAR* g_nextFile;

/* Holds the next file of g_carrying and is busy with it; one it holds
   already takes no time (the keys' loop opens nothing for a file in a
   window), and the one after it comes at once. FALSE when none is left. */
static BOOL OpenNext(HWND server) {
  SetCurrentDirectoryW(g_carrying);
  BOOL busy = FALSE;
  while (*g_nextFile && !busy) {
    busy = !Holds(g_nextFile);
    RecordFile("file", g_nextFile);
    Hold(g_nextFile);
    g_nextFile += wcslen(g_nextFile) + 1;
  }
  SetCurrentDirectoryW(g_folder);
  if (!busy) return FALSE;
  g_busy = TRUE;
  SetTimer(server, BUSY_TIMER, g_busyPerFile, NULL);
  return TRUE;
}

static void CarriedOut(HWND server);

/* Takes the list away, as the keys' remove() does, and gives its names in a
   client's form in `data`: the editor's own folder (gvim's, as no ":cd"
   comes with the keys), then each name, then a NUL. FALSE when there is no
   such list (remove() fails, and the keys open nothing). */
static BOOL TakeList(const char* name, Text* data) {
  List** at = FindList(name);
  if (!*at) return FALSE;
  BOOL made = AppendWide(data, g_folder);
  const WCHAR* names = (const WCHAR*)(*at)->names.data;
  for (size_t i = 0; made && i < (*at)->count; names += wcslen(names) + 1, ++i)
    made = AppendWide(data, names);
  made = made && AppendWide(data, L"");
  RemoveList(at);
  return made;
}

/* Carries out a hand-over: a client's holds its files at once, by their
   names made full against the client's folder (gvim changes to it for
   them, and back again; its ":tab drop" makes them all buffers as it
   begins), then is busy with them; keys take their list as they begin and
   hold each file when they come to it, after the busy time of the ones
   before (the keys' loop makes each buffer in its turn). */
static void CarryOut(HWND server, const WCHAR* handOver, const char* list) {
  g_questionsSince = 0;
  Text taken = {0};
  if (list) {
    if (!TakeList(list, &taken)) {
      free(taken.data);
      return;
    }
    handOver = (const WCHAR*)taken.data;
  }
  const WCHAR* first = handOver + wcslen(handOver) + 1;
  if (list && g_busyPerFile > 0 && *first) {
    g_carrying = (WCHAR*)taken.data;
    g_nextFile = first;
    TitleFor(g_nextFile, g_doneTitle);
    if (!OpenNext(server)) CarriedOut(server);
    return;
  }
  SetCurrentDirectoryW(handOver);
  size_t count = 0;
  for (const WCHAR* at = first; *at; at += wcslen(at) + 1, ++count) {
    /* gvim retitles its main window for the first file handed over once
       it has opened them. */
    if (count == 0) TitleFor(at, g_doneTitle);
    RecordFile("file", at);
    Hold(at);
  }
  SetCurrentDirectoryW(g_folder);
  free(taken.data);
  BeBusy(server, count);
}

static void CarriedOut(HWND server) {
  if (g_nextFile && OpenNext(server)) return;
  free(g_carrying);
  g_carrying = NULL;
  g_nextFile = NULL;
  KillTimer(server, BUSY_TIMER);
  g_busy = FALSE;
  Retitle();
  /* The next that waits; one that keeps it busy for no time (keys whose
     list is gone) lets the one after it come. */
  while (!g_busy && g_waiting) {
    Waiting* next = g_waiting;
    g_waiting = next->next;
    if (!g_waiting) g_waitingEnd = &g_waiting;
    CarryOut(server, next->files, next->list);
    free(next->files);
    free(next->list);
    free(next);
  }
}

/* Records each file of a hand-over as lost: of a client's data, or of the
   list the keys name (which stays, as nothing takes it away). */
static void RecordDropped(const WCHAR* files, const char* list) {
  if (list) {
    const List* listed = *FindList(list);
    const WCHAR* at = (const WCHAR*)listed->names.data;
    for (size_t i = 0; i < listed->count; at += wcslen(at) + 1, ++i) RecordFile("dropped", at);
    return;
  }
  for (const WCHAR* at = files + wcslen(files) + 1; *at; at += wcslen(at) + 1)
    RecordFile("dropped", at);
}

/* A hand-over: a client's data (`files`, `length` WCHARs), or keys that
   take the list `list`. */
static void TakeHandOver(HWND server, const WCHAR* files, size_t length, const char* list) {
  if (list && !*FindList(list)) return; /* the keys' remove() fails: nothing is opened */
  if (g_lose > 0) {
    --g_lose;
    RecordDropped(files, list);
  } else if (!g_busy) {
    CarryOut(server, files, list);
  } else if (g_drop) {
    RecordDropped(files, list);
  } else {
    Waiting* waiting = (Waiting*)malloc(sizeof(Waiting));
    WCHAR* copy = list ? NULL : (WCHAR*)malloc(length * sizeof(WCHAR));
    char* name = list ? _strdup(list) : NULL;
    if (!waiting || (list ? !name : !copy)) {
      free(waiting);
      free(copy);
      free(name);
      return;
    }
    if (copy) memcpy(copy, files, length * sizeof(WCHAR));
    waiting->files = copy;
    waiting->list = name;
    waiting->next = NULL;
    *g_waitingEnd = waiting;
    g_waitingEnd = &waiting->next;
  }
}

/* A hand-over's data: NUL-terminated texts, the client's folder and then
   the files, then a NUL; FALSE when the data is not so. */
static BOOL WellFormed(const WCHAR* at, const WCHAR* end) {
  for (BOOL folder = TRUE;; folder = FALSE) {
    if (at >= end) return FALSE;
    if (!*at && !folder) return TRUE;
    while (at < end && *at) ++at;
    if (at++ >= end) return FALSE;
  }
}

static int g_clientCodePage = CP_UTF8; /* of the expressions, from COPYDATA_ENCODING */

/* The delivery question: an item is a name or a pair of names of one
   buffer (an empty second one: the first's target, which the stand-in,
   with no shortcuts, takes for the first itself); after a hand-over by
   keys, all zeros while their list is there. */
static const char kListedHead[] = "(has_key(g:,'";
static const char kListedMiddle[] = "')?repeat('0',0x";
static const char kDeliveryHead[] = "join(map([";
static const char kDeliveryTail[] =
    "], 'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||"
    "bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '')";
static const char kIdlePart[] = " . '|' . (exists('*state') ? state('mS') : '?')";
static const char kTabQuestion[] = "execute('tablast')";
/* The expressions that set a list: a new one, and more of it. */
static const char kNewList[] = "len(extend(g:, {'";
static const char kMoreOfList[] = "len(extend(g:";

/* Skips `part` at `*at`; FALSE when it is not there. */
static BOOL Skip(const char** at, const char* part) {
  size_t length = strlen(part);
  if (strncmp(*at, part, length) != 0) return FALSE;
  *at += length;
  return TRUE;
}

/* Reads a variable's name at `*at` (letters, digits, '_') into `name`
   (room for 64); FALSE when there is none or it is too long. */
static BOOL ReadVariable(const char** at, char* name) {
  size_t length = strspn(*at, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
  if (length == 0 || length >= 64) return FALSE;
  memcpy(name, *at, length);
  name[length] = '\0';
  *at += length;
  return TRUE;
}

/* Reads a Vim single-quoted string at `*at` (a doubled quote stands for
   one) into `out`, in the client's encoding; FALSE when there is none. */
static BOOL ReadQuoted(const char** at, Text* out) {
  const char* c = *at;
  if (*c++ != '\'') return FALSE;
  TextAppend(out, "");
  for (;; ++c) {
    if (!*c) return FALSE;
    if (*c == '\'' && c[1] != '\'') break;
    char piece[2] = {*c, '\0'};
    if (*c == '\'') ++c;
    TextAppend(out, piece);
  }
  *at = c + 1;
  return TRUE;
}

/* A name in the client's encoding as a wide text, in a new buffer. */
static WCHAR* WideName(const Text* name) {
  const char* bytes = name->data ? name->data : "";
  int length = MultiByteToWideChar(g_clientCodePage, 0, bytes, -1, NULL, 0);
  WCHAR* wide = length > 0 ? (WCHAR*)malloc((size_t)length * sizeof(WCHAR)) : NULL;
  if (wide) MultiByteToWideChar(g_clientCodePage, 0, bytes, -1, wide, length);
  return wide;
}

static BOOL HoldsName(const Text* name) {
  WCHAR* wide = WideName(name);
  BOOL held = wide && *wide && Holds(wide);
  free(wide);
  return held;
}

/* Reads an item of the delivery question at `*at`, a name or a pair, into
   `held`; FALSE when there is none. */
static BOOL ReadAskedItem(const char** at, BOOL* held) {
  Text name = {0}, other = {0};
  BOOL ok;
  if (**at == '[') {
    ++*at;
    ok = ReadQuoted(at, &name) && Skip(at, ",") && ReadQuoted(at, &other) && Skip(at, "]");
    *held = ok && (HoldsName(&name) || (other.size > 0 && HoldsName(&other)));
  } else {
    ok = ReadQuoted(at, &name);
    *held = ok && HoldsName(&name);
  }
  free(name.data);
  free(other.data);
  return ok;
}

/* The answer to the delivery question in `answer`; FALSE when `expression`
   is not that question. */
static BOOL AnswerDelivery(const char* expression, Text* answer) {
  const char* at = expression;
  char list[64] = "";
  unsigned long zeros = 0;
  BOOL listed = Skip(&at, kListedHead);
  if (listed) {
    char* end = NULL;
    if (!ReadVariable(&at, list) || !Skip(&at, kListedMiddle) || !isxdigit((unsigned char)*at))
      return FALSE;
    zeros = strtoul(at, &end, 16);
    at = end;
    if (!Skip(&at, "):")) return FALSE;
  }
  if (!Skip(&at, kDeliveryHead)) return FALSE;
  Text found = {0};
  TextAppend(&found, "");
  BOOL ok = TRUE;
  while (ok && (*at == '\'' || *at == '[')) {
    BOOL held = FALSE;
    ok = ReadAskedItem(&at, &held);
    if (ok) TextAppend(&found, held ? "1" : "0");
    if (ok && *at == ',') ok = *++at == '\'' || *at == '[';
  }
  ok = ok && Skip(&at, kDeliveryTail) && (!listed || Skip(&at, ")")) && strcmp(at, kIdlePart) == 0;
  if (ok) {
    if (listed && *FindList(list)) {
      for (unsigned long i = 0; i < zeros; ++i) TextAppend(answer, "0");
    } else {
      TextAppend(answer, found.data);
    }
    TextAppend(answer, "|");
    if (g_waiting) TextAppend(answer, "m");
    if (g_busy) TextAppend(answer, "S");
  }
  free(found.data);
  return ok;
}

/* Reads the items of a list expression, [NAME, 0|1], each NAME a Vim
   single-quoted string, up to the "]" that ends them, into `names` (wide,
   NUL-terminated each) and `count`; FALSE when they are not so. */
static BOOL ReadListItems(const char** at, Text* names, size_t* count) {
  if (**at == ']') return TRUE;
  for (;;) {
    Text name = {0};
    BOOL ok = Skip(at, "[") && ReadQuoted(at, &name) && Skip(at, ",") &&
              (**at == '0' || **at == '1' || **at == '2') && (++*at, Skip(at, "]"));
    WCHAR* wide = ok ? WideName(&name) : NULL;
    ok = wide && AppendWide(names, wide);
    free(wide);
    free(name.data);
    if (!ok) return FALSE;
    ++*count;
    if (!Skip(at, ",")) return **at == ']';
  }
}

/* Sets a list as the expression does: a new one (replacing one of its
   name, as extend() does), whose answer is the number of variables (the
   lists), or more of one, whose answer is its length. Gives 0 and the
   answer, 1 for an expression not so, 2 for more of a list that is not
   there (gvim's E121, its text in `answer`). */
static int SetList(const char* expression, Text* answer) {
  const char* at = expression;
  char name[64];
  Text names = {0};
  size_t count = 0;
  BOOL fresh = Skip(&at, kNewList);
  BOOL ok;
  if (fresh) {
    /* The command that opens them comes first, as a string: the stand-in
       opens them its own way. */
    Text command = {0};
    ok = ReadVariable(&at, name) && Skip(&at, "': {'c': ") && ReadQuoted(&at, &command) &&
         Skip(&at, ", 'f': [") && ReadListItems(&at, &names, &count) &&
         strcmp(at, "]}}))") == 0;
    free(command.data);
  } else {
    ok = Skip(&at, kMoreOfList) && ReadVariable(&at, name) && Skip(&at, ".f, [") &&
         ReadListItems(&at, &names, &count) && strcmp(at, "]))") == 0;
  }
  if (!ok) {
    free(names.data);
    return 1;
  }
  List** listed = FindList(name);
  if (!fresh && !*listed) {
    free(names.data);
    TextAppend(answer, "E121: Undefined variable: g:");
    TextAppend(answer, name);
    return 2;
  }
  if (fresh) {
    if (*listed) RemoveList(listed);
    List* list = (List*)calloc(1, sizeof(List));
    char* copy = _strdup(name);
    if (!list || !copy) {
      free(list);
      free(copy);
      free(names.data);
      return 1;
    }
    list->name = copy;
    list->names = names;
    list->count = count;
    list->next = g_lists;
    g_lists = list;
    size_t lists = 0;
    for (const List* l = g_lists; l; l = l->next) ++lists;
    count = lists;
  } else {
    List* list = *listed;
    const char* bytes = names.data;
    for (size_t i = 0; i < count; ++i) {
      AppendWide(&list->names, (const WCHAR*)bytes);
      bytes += (wcslen((const WCHAR*)bytes) + 1) * sizeof(WCHAR);
    }
    free(names.data);
    list->count += count;
    count = list->count;
  }
  char number[32];
  snprintf(number, sizeof number, "%lu", (unsigned long)count);
  TextAppend(answer, number);
  return 0;
}

/* Records an expression that sets a list, with the process of the client
   that sent it: "list pid=<n> data=<hex>". */
static void RecordList(HWND client, const char* expression) {
  DWORD pid = 0;
  GetWindowThreadProcessId(client, &pid);
  Text line = {0};
  char head[48];
  snprintf(head, sizeof head, "list pid=%lu data=", (unsigned long)pid);
  TextAppend(&line, head);
  TextAppendHex(&line, expression, strlen(expression));
  TextAppend(&line, "\r\n");
  if (line.data) Record(line.data);
  free(line.data);
}

/* Answers an expression to the client's window as gvim does: its encoding,
   then the result or the error; gives what the client's window returned
   for the answer, -1 when it could not be sent. */
static LRESULT Answer(HWND server, HWND client, const char* expression) {
  Text answer = {0};
  DWORD kind = COPYDATA_RESULT;
  BOOL setsList = strncmp(expression, kMoreOfList, sizeof kMoreOfList - 1) == 0;
  int set = 1;
  if (setsList) RecordList(client, expression);
  if (strcmp(expression, kTabQuestion) == 0) {
    Record("tablast\r\n");
    TextAppend(&answer, "");
  } else if (++g_questionsSince == g_refuseAt && g_busy) {
    kind = COPYDATA_ERROR_RESULT;
  } else if (setsList ? (set = SetList(expression, &answer)) != 0
                      : !AnswerDelivery(expression, &answer)) {
    kind = COPYDATA_ERROR_RESULT;
  }
  if (kind == COPYDATA_ERROR_RESULT && set != 2) {
    free(answer.data);
    answer = (Text){0};
    TextAppend(&answer, "E449: Invalid expression received: \"");
    TextAppend(&answer, expression);
    TextAppend(&answer, "\"");
  }
  char utf8[] = "utf-8";
  COPYDATASTRUCT encoding = {COPYDATA_ENCODING, sizeof utf8, utf8};
  COPYDATASTRUCT reply = {kind, (DWORD)answer.size + 1, answer.data ? answer.data : utf8 + 5};
  DWORD_PTR result = 0;
  LRESULT returned = -1;
  if (SendMessageTimeoutW(client, WM_COPYDATA, (WPARAM)server, (LPARAM)&encoding, SMTO_ABORTIFHUNG,
                          ANSWER_TIMEOUT_MS, &result) &&
      SendMessageTimeoutW(client, WM_COPYDATA, (WPARAM)server, (LPARAM)&reply, SMTO_ABORTIFHUNG,
                          ANSWER_TIMEOUT_MS, &result))
    returned = (LRESULT)result;
  free(answer.data);
  return returned;
}

/* The bytes of a message's data as a NUL-terminated text, in a new buffer. */
static char* TextOf(const COPYDATASTRUCT* copy) {
  char* text = (char*)malloc(copy->cbData + 1);
  if (!text) return NULL;
  if (copy->cbData) memcpy(text, copy->lpData, copy->cbData);
  text[copy->cbData] = '\0';
  return text;
}

/* Where keys that hand files over take their list. */
static const char kTakeList[] = "let g:_lumbra=g:";

/* Keys to type: recorded, and taken (1) unless the editor refuses keys
   (then the list they name is not kept either); keys that take a list are
   a hand-over of its names, carried out, kept or lost as a client's is. */
static LRESULT TakeKeys(HWND server, const COPYDATASTRUCT* copy) {
  Text line = {0};
  TextAppend(&line, g_takesKeys ? "keys taken=1 data=" : "keys taken=0 data=");
  TextAppendHex(&line, (const char*)copy->lpData, copy->cbData);
  TextAppend(&line, "\r\n");
  if (line.data) Record(line.data);
  free(line.data);
  char* keys = TextOf(copy);
  if (!keys) return g_takesKeys;
  char list[64] = "";
  char* take = strstr(keys, kTakeList);
  const char* at = take ? take + sizeof kTakeList - 1 : NULL;
  BOOL named = at && ReadVariable(&at, list) && Skip(&at, ".f|");
  if (!g_takesKeys) {
    if (named && *FindList(list)) RemoveList(FindList(list));
    free(keys);
    return 0;
  }
  if (named) {
    static const char kLastTab[] = "|tablast|";
    *take = '\0';
    if (strstr(keys, kLastTab)) Record("tablast\r\n");
    TakeHandOver(server, NULL, 0, list);
  }
  free(keys);
  return 1;
}

static LRESULT ServerMessage(HWND window, HWND client, const COPYDATASTRUCT* copy) {
  if (copy->dwData == HANDED_FILES) {
    const WCHAR* files = (const WCHAR*)copy->lpData;
    size_t length = copy->cbData / sizeof(WCHAR);
    if (!WellFormed(files, files + length)) return FALSE;
    TakeHandOver(window, files, length, NULL);
    return TRUE;
  }
  if (copy->dwData == COPYDATA_KEYS) return TakeKeys(window, copy);
  if (!g_answers) return 0;
  if (copy->dwData == COPYDATA_ENCODING) {
    char* name = TextOf(copy);
    if (name) g_clientCodePage = _stricmp(name, "utf-8") == 0 ? CP_UTF8 : CP_ACP;
    free(name);
    return 1;
  }
  if (copy->dwData == COPYDATA_EXPR) {
    char* expression = TextOf(copy);
    LRESULT returned = expression ? Answer(window, client, expression) : -1;
    free(expression);
    return returned;
  }
  return 0;
}

static LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) return ServerMessage(window, (HWND)wParam, (COPYDATASTRUCT*)lParam);
  if (message == WM_TIMER && wParam == BUSY_TIMER) {
    CarriedOut(window);
    return 0;
  }
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

/* Pumps messages for `milliseconds`. */
static void PumpFor(DWORD milliseconds) {
  DWORD started = GetTickCount();
  for (DWORD waited = 0; waited < milliseconds; waited = GetTickCount() - started) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, milliseconds - waited, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

/* A hidden window of gvim's server class, untitled until the server is
   named. */
static HWND ServerWindow(HINSTANCE instance) {
  WNDCLASSW serverClass = {0};
  serverClass.lpfnWndProc = ServerProc;
  serverClass.hInstance = instance;
  serverClass.lpszClassName = L"VIM_MESSAGES";
  RegisterClassW(&serverClass);
  return CreateWindowExW(0, L"VIM_MESSAGES", L"", WS_POPUPWINDOW | WS_CAPTION, CW_USEDEFAULT,
                         CW_USEDEFAULT, 100, 100, NULL, NULL, instance, NULL);
}

/* Titles the server window with the first server name no other editor has
   taken, as gvim names its server. */
static void NameServer(HWND server) {
  WCHAR name[16] = L"GVIM";
  for (int i = 1; i < 1000 && FindWindowW(L"VIM_MESSAGES", name); ++i)
    swprintf(name, 16, L"GVIM%d", i);
  SetWindowTextW(server, name);
}

static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static void Serve(const WCHAR* firstFile, size_t startFiles, DWORD namedAfter) {
  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = MainProc;
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = L"Vim";
  windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  WCHAR title[MAX_PATH + 16];
  TitleFor(firstFile, title);
  HWND server = ServerWindow(windowClass.hInstance);
  PumpFor(namedAfter);

  NameServer(server);
  SetPropW(server, g_mark, (HANDLE)(ULONG_PTR)(GetTickCount() | 1));
  HWND window = CreateWindowExW(0, L"Vim", title, WS_OVERLAPPEDWINDOW, 60, 60, 400, 300, NULL, NULL,
                                windowClass.hInstance, NULL);
  ShowWindow(window, SW_SHOWNORMAL);
  g_main = window;
  char line[64];
  snprintf(line, sizeof line, "server hwnd=%lx\r\n", (unsigned long)(UINT_PTR)window);
  Record(line);
  /* gvim opens its start files once its server is named, answering
     meanwhile. */
  wcscpy(g_doneTitle, title);
  BeBusy(server, startFiles);

  PumpUntilQuit(g_quit, NULL);
  RemovePropW(server, g_mark);
  /* Hiding a shown window waits up to 2 s under Wine for a window manager
     to take it (there is none on the tests' displays): the window is marked
     hidden first, so that its destruction only destroys it. */
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~WS_VISIBLE);
  DestroyWindow(window);
  DestroyWindow(server);
}

/* The options after the times: busy=<ms> drop=<0|1> answers=<0|1> lose=<n> refuse=<n>
   keys=<0|1>. */
static void ReadOptions(const char* config) {
  for (const char* at = config; *at;) {
    at += strspn(at, " \t\r\n");
    unsigned long value = 0;
    if (sscanf(at, "busy=%lu", &value) == 1) g_busyPerFile = value;
    if (sscanf(at, "drop=%lu", &value) == 1) g_drop = value != 0;
    if (sscanf(at, "answers=%lu", &value) == 1) g_answers = value != 0;
    if (sscanf(at, "lose=%lu", &value) == 1) g_lose = value;
    if (sscanf(at, "refuse=%lu", &value) == 1) g_refuseAt = value;
    if (sscanf(at, "keys=%lu", &value) == 1) g_takesKeys = value != 0;
    at += strcspn(at, " \t\r\n");
  }
}

int RunEditor(const char* config) {
  char kind[16] = "";
  unsigned long milliseconds = 0;
  unsigned long namedAfter = 0;
  if (sscanf(config, "%15s %lu %lu", kind, &milliseconds, &namedAfter) < 2) return 2;
  ReadOptions(config);
  BOOL never = strcmp(kind, "never") == 0;
  ImmDisableIME((DWORD)-1);
  MakeMarkName();

  g_quit = SelfPath(L".quit");
  if (!g_quit) return 2;

  int argc = 0;
  WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const char* role = argc == 1 ? "bare" : "files";
  int first = 1;
  for (int i = 1; i < argc; ++i)
    if (wcscmp(argv[i], L"-d") == 0) role = "diff";
  if (strcmp(role, "files") == 0 && wcscmp(argv[1], L"--remote-tab-silent") == 0) {
    role = "tab";
    first = 2;
    Search search = {NULL, 0};
    EnumWindows(FindServer, (LPARAM)&search);
    if (search.server && HandOver(search.server, argv + first, argc - first)) {
      NameRecord(L"client");
      char line[96];
      snprintf(line, sizeof line, "client pid=%lu server=%lx\r\n", GetCurrentProcessId(),
               (unsigned long)(UINT_PTR)search.server);
      Record(line);
      return 0;
    }
  }

  NameRecord(L"editor");
  DWORD folderLength = GetCurrentDirectoryW(MAX_PATH + 1, g_folder);
  if (folderLength == 0 || folderLength > MAX_PATH) g_folder[0] = L'\0';
  char line[96];
  snprintf(line, sizeof line, "editor pid=%lu role=%s\r\n", GetCurrentProcessId(), role);
  Record(line);
  const WCHAR* firstFile = NULL;
  size_t startFiles = 0;
  for (int i = first; i < argc; ++i) {
    if (strcmp(role, "diff") == 0 && wcscmp(argv[i], L"-d") == 0) continue;
    if (!firstFile) firstFile = argv[i];
    RecordFile("file", argv[i]);
    Hold(argv[i]);
    ++startFiles;
  }
  if (never) {
    SleepUntilQuit(g_quit, milliseconds);
  } else if (!SleepUntilQuit(g_quit, milliseconds)) {
    Serve(firstFile, startFiles, namedAfter);
  }
  Record("end\r\n");
  LocalFree(argv);
  return 0;
}
