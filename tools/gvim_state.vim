" Writes what this gvim holds to the file g:lumbra_state_file as one line of
" JSON (through a temporary file and a rename, so a reader never sees half
" of it). The real-editor tests and tools/run.sh send
" it with --remote-send (tools/wine_setup.py, gvim_state).
let s:state = {
      \ 'pid': getpid(),
      \ 'release': printf('%d.%d.%04d', v:version / 100, v:version % 100,
      \     v:versionlong % 10000),
      \ 'server': v:servername,
      \ 'hwnd': v:windowid,
      \ 'tabs': map(range(1, tabpagenr('$')), {_, t -> map(tabpagebuflist(t),
      \     {_, b -> fnamemodify(bufname(b), ':p')})}),
      \ 'tab': tabpagenr(),
      \ 'cwd': getcwd(),
      \ 'messages': split(execute('messages'), "\n"),
      \ 'windows': map(range(1, winnr('$')), {_, w -> [fnamemodify(bufname(winbufnr(w)), ':p'),
      \     getwinvar(w, '&diff')]}),
      \ 'buffers': map(filter(range(1, bufnr('$')), {_, b -> buflisted(b)}),
      \     {_, b -> fnamemodify(bufname(b), ':p')}),
      \ 'lines': map(filter(range(1, bufnr('$')), {_, b -> buflisted(b)}),
      \     {_, b -> getbufline(b, 1, '$')}),
      \ }
call writefile([json_encode(s:state)], g:lumbra_state_file . '.part')
call rename(g:lumbra_state_file . '.part', g:lumbra_state_file)
