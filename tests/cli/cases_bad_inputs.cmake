# Bad inputs: the program is fed files from anywhere and trusted by its exit status, so whatever
# the bytes, it reports an error as an error, never crashes or reads past a buffer, and leaves
# its inputs as they were. One line per case; the options of velmora_cli_case are described in
# CMakeLists.txt.

# Any byte but white space is a character. A NUL (the dot's code) takes no part, so only a dot
# covers it; 0xFF is character 255, not the end of a string, and 0x80 is 128, not negative.
# A NUL inside a skipped word does not end the word.
velmora_cli_case(bad_binary_scan     ARGS -l2 -w3 -ibad-binary.seq -oout.txt -c1 -k2 -s -p
                 FIXTURES bad-binary.seq UNCHANGED bad-binary.seq)
velmora_cli_case(bad_binary_full     ARGS -l2 -w3 -ibad-binary.seq -oout.txt -c1 -k2 -p
                 FIXTURES bad-binary.seq UNCHANGED bad-binary.seq)

# Blanks, tabs, CR, LF, VT and FF, three of each: no record. CR is white space, so a CRLF file
# loads the store of its LF twin.
velmora_cli_case(bad_whitespace_only ARGS -l1 -w1 -ibad-whitespace.seq -oout.txt -c0 -k1 -s -p
                 FIXTURES bad-whitespace.seq UNCHANGED bad-whitespace.seq)
velmora_cli_case(bad_crlf            ARGS -l2 -w2 -istore.seq -oout.txt -c1 -k1 -s -p
                 FIXTURES bad-crlf.seq=store.seq UNCHANGED store.seq GOLDEN store_example)

# A file cut inside its last record: that record makes no sequence, from its own words or from
# those of the record before.
velmora_cli_case(bad_record_cut_after_one_word
                 ARGS -l1 -w1 -icut.seq -oout.txt -c0 -k1 -s -p
                 FIXTURES bad-cut-one-word.seq=cut.seq UNCHANGED cut.seq)
velmora_cli_case(bad_record_cut_after_two_words
                 ARGS -l1 -w1 -icut.seq -oout.txt -c0 -k1 -s -p
                 FIXTURES bad-cut-two-words.seq=cut.seq UNCHANGED cut.seq
                 GOLDEN bad_record_cut_after_one_word)

# One word of 3,000,000 letters, far past any read block, is one sequence: AA 2999999 times.
velmora_cli_case(bad_huge_word       ARGS -l2 -w2 -iword.seq -oout.txt -c1 -k2 -s WORD 3000000)

# A read error is no end of file: the run fails after the header instead of reporting nothing
# found. Reading /proc/self/mem at offset 0 fails with EIO.
velmora_cli_case(bad_input_read_error ARGS -l2 -w2 -i/proc/self/mem -oout.txt -c1 -k2 -s)
# An input of mode 000 cannot be opened (skipped under root, who opens any file).
velmora_cli_case(bad_input_unreadable ARGS -l2 -w2 -istore-2lines.seq -oout.txt -c1 -k1 -s
                 FIXTURES store-2lines.seq UNREADABLE store-2lines.seq)

# Bracket files. A directory opens but cannot be read: an error, with the results file created
# and still empty.
velmora_cli_case(bad_bracket_file_is_directory
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p -bclasses.d
                 FIXTURES store-2lines.seq DIRS classes.d UNCHANGED store-2lines.seq)
# CR is no blank here: each line of a CRLF file holds it as a member, printed inside the
# brackets, and a CRLF blank line is a single-character class, not an empty line.
velmora_cli_case(bad_brackets_crlf
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p -bbad-brackets-crlf.txt
                 FIXTURES store-2lines.seq bad-brackets-crlf.txt
                 UNCHANGED store-2lines.seq bad-brackets-crlf.txt)
velmora_cli_case(bad_brackets_crlf_blank_line
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p
                      -bbad-brackets-crlf-blank.txt
                 FIXTURES store-2lines.seq bad-brackets-crlf-blank.txt
                 UNCHANGED store-2lines.seq bad-brackets-crlf-blank.txt)
# A 5,000-character line is read whole: one class whose full text is printed, and the line
# after it is class 257. Cut into pieces, two pieces would be identical classes.
velmora_cli_case(bad_brackets_long_line
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p
                      -bbad-brackets-long-line.txt
                 FIXTURES store-2lines.seq bad-brackets-long-line.txt
                 UNCHANGED store-2lines.seq bad-brackets-long-line.txt)
# The last line needs no newline; an empty file is a bracket run without classes.
velmora_cli_case(bad_brackets_no_final_newline
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p
                      -bbad-brackets-no-newline.txt
                 FIXTURES store-2lines.seq bad-brackets-no-newline.txt
                 UNCHANGED store-2lines.seq bad-brackets-no-newline.txt)
velmora_cli_case(bad_brackets_empty_file
                 ARGS -l1 -w1 -istore-2lines.seq -oout.txt -c0 -k2 -s -p -bempty.txt
                 FIXTURES store-2lines.seq empty.seq=empty.txt
                 UNCHANGED store-2lines.seq empty.txt)

# Options at their bounds, with real input. TemplateLen 200: A and B 199 positions apart make
# A.(198 dots).B, C one further on is out of reach. The full run, at 2 x 200 - 1 = 399, the
# most the validation lets through, glues A...B and BC on B into A...BC.
velmora_cli_case(bad_template_len_200_scan
                 ARGS -l2 -w200 -ibad-extent-201.seq -oout.txt -c1 -k2 -s -u
                 FIXTURES bad-extent-201.seq UNCHANGED bad-extent-201.seq)
velmora_cli_case(bad_template_len_200_full
                 ARGS -l2 -w200 -ibad-extent-201.seq -oout.txt -c1 -k2 -u
                 FIXTURES bad-extent-201.seq UNCHANGED bad-extent-201.seq)
# PatternLen 20 with ConvolutionLen 19: A..T and B..U glue on a 19-symbol key into A..U.
velmora_cli_case(bad_pattern_len_20  ARGS -l20 -w20 -ibad-21-letters.seq -oout.txt -c19 -k2 -p
                 FIXTURES bad-21-letters.seq UNCHANGED bad-21-letters.seq)
velmora_cli_case(bad_brackets_201    ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -bclasses.txt
                 -n201 FIXTURES empty.seq classes.txt)
# -m4295 is 2,147,500,000 CHARs, past 32 bits: the arena must be that large, not wrapped
# around to a few bytes. Untouched pages cost nothing, so AA and AAA are reported as usual.
# -m2147483647 asks for about 2e15 bytes, which no machine gives: a clear error, not a crash.
velmora_cli_case(bad_arena_4295      ARGS -l2 -w2 -ifull-aaaa.seq -oout.txt -c1 -k2 -m4295
                 FIXTURES full-aaaa.seq UNCHANGED full-aaaa.seq)
velmora_cli_case(bad_arena_largest   ARGS -l2 -w2 -ifull-aaaa.seq -oout.txt -c1 -k2 -m2147483647
                 FIXTURES full-aaaa.seq UNCHANGED full-aaaa.seq)

# Memory exhaustion, anywhere, is one line naming the place and status 1, with the run files
# flushed: the results file keeps its header. Without -m the arena's failure does not speak
# of -m. The caps sit well inside the window where that allocation is the one that fails.
velmora_cli_case(bad_out_of_memory_offset_stack
                 ARGS -l2 -w200 -c1 -k2 -iword.seq -oout.txt WORD 5000 ULIMIT_V 40000)
velmora_cli_case(bad_out_of_memory_store
                 ARGS -l2 -w2 -c1 -k2 -iword.seq -oout.txt -d WORD 3000000 ULIMIT_V 13000)
velmora_cli_case(bad_out_of_memory_arena
                 ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt ULIMIT_V 12000
                 FIXTURES store-2lines.seq UNCHANGED store-2lines.seq)
velmora_cli_case(bad_out_of_memory_arena_m
                 ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -m12 ULIMIT_V 12000
                 FIXTURES store-2lines.seq UNCHANGED store-2lines.seq)

# Every word counts towards the character limit: an endless word (NUL bytes from /dev/zero as
# standard input, which may be named) ends at the limit instead of never.
velmora_cli_case(bad_endless_word    ARGS -l2 -w2 -c1 -k1 -i/dev/stdin -oout.txt
                 SYMLINK zero /dev/zero STDIN zero)

# Pipes, sockets and devices cannot be read twice, and a FIFO would block open() for ever:
# refused at once, before any run file is touched. Standard input keeps its own ways.
velmora_cli_case(bad_input_fifo      ARGS -l2 -w2 -c1 -k1 -iin.seq -oout.txt -d
                 FIFOS in.seq FIXTURES old-results.txt=out.txt old-debug.txt=contrib.debug.1234
                 UNCHANGED out.txt contrib.debug.1234)
velmora_cli_case(bad_input_device    ARGS -l2 -w2 -c1 -k1 -i/dev/zero -oout.txt)
velmora_cli_case(bad_bracket_file_fifo
                 ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -bclasses.txt
                 FIFOS classes.txt FIXTURES store-2lines.seq old-results.txt=out.txt
                 UNCHANGED store-2lines.seq out.txt)
velmora_cli_case(bad_bracket_file_device
                 ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -bclasses.txt
                 SYMLINK classes.txt /dev/zero FIXTURES store-2lines.seq)
velmora_cli_case(bad_input_stdin_device ARGS -l2 -w2 -c1 -k1 -i/dev/stdin -oout.txt -s)
# A FIFO as the results file is a legitimate use: its reader gets the usual results.
velmora_cli_case(bad_results_fifo    ARGS -l2 -w2 -c1 -k1 -istore.seq -oout.fifo -s -p
                 FIXTURES store-2lines.seq=store.seq FIFOS out.fifo DRAIN out.fifo=out.txt)

# The diagnosis file is opened without following a link and must be a regular file of one
# name: a planted symbolic or hard link or a FIFO is refused before anything is emptied, the
# link's target left as it was.
velmora_cli_case(bad_debug_link_to_file
                 ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -d
                 FIXTURES store-2lines.seq old-debug.txt=victim.txt old-results.txt=out.txt
                 SYMLINK contrib.debug.1234 victim.txt UNCHANGED victim.txt out.txt)
velmora_cli_case(bad_debug_hard_link ARGS -l2 -w2 -c1 -k1 -istore-2lines.seq -oout.txt -d
                 FIXTURES store-2lines.seq old-debug.txt=victim.txt
                 HARDLINK contrib.debug.1234 victim.txt UNCHANGED victim.txt)
velmora_cli_case(bad_debug_link_to_device ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 FIXTURES empty.seq SYMLINK contrib.debug.1234 /dev/full)
velmora_cli_case(bad_debug_fifo      ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 FIXTURES empty.seq FIFOS contrib.debug.1234)
# A diagnosis file another run holds locked: this run stops, the other's file untouched.
velmora_cli_case(bad_debug_locked    ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d
                 FIXTURES empty.seq old-debug.txt=contrib.debug.1234 old-results.txt=out.txt
                 LOCKED contrib.debug.1234 UNCHANGED contrib.debug.1234 out.txt)

# Closed standard descriptors are /dev/null for the run: the console's text stays out of the
# diagnosis file, and messages out of the results file, which keeps its header alone.
velmora_cli_case(bad_closed_stdin_stdout ARGS -l4 -w10 -iempty.seq -oout.txt -c3 -d -s
                 FIXTURES empty.seq CLOSED 0 1)
velmora_cli_case(bad_closed_stdout_stderr ARGS -l2 -w2 -i/proc/self/mem -oout.txt -c1 -k2 -s
                 CLOSED 1 2)

# Interrupted in a scan that would run for hours (twenty As within 200 of a thousand): one line,
# status 128 + the signal, and the results file as far as it was written (the header is still
# in the buffer).
velmora_cli_case(bad_interrupt_term  ARGS -l20 -w200 -c19 -k2 -iword.seq -oout.txt
                 WORD 1000 SIGNAL TERM SIGNAL_AFTER "Scanning seed 65")
velmora_cli_case(bad_interrupt_int   ARGS -l20 -w200 -c19 -k2 -iword.seq -oout.txt
                 WORD 1000 SIGNAL INT SIGNAL_AFTER "Scanning seed 65")
velmora_cli_case(bad_interrupt_hup   ARGS -l20 -w200 -c19 -k2 -iword.seq -oout.txt
                 WORD 1000 SIGNAL HUP SIGNAL_AFTER "Scanning seed 65")
