# Full runs: the convolution phase and what it reports. One line per case; the options of
# velmora_cli_case are described in CMakeLists.txt.

# KLM is kicked out by KLMN, KLMN by KLMNO, KLMNO by KLMNOP; KLMNOP covers every other elementary
# pattern, which has its signature. One line 3 3 KLMNOP; -p adds 0 0, 1 0, 2 1.
velmora_cli_case(full_klmnop         ARGS -l3 -w4 -ifull-klmnop.seq -oout.txt -c2 -k2
                 FIXTURES full-klmnop.seq)
velmora_cli_case(full_klmnop_offsets ARGS -l3 -w4 -ifull-klmnop.seq -oout.txt -c2 -k2 -p
                 FIXTURES full-klmnop.seq)

# The -g traces in the diagnosis file: every evaluated pair, accepted or not, and kick-outs in
# both phases. AB, kicked out, is still the candidate that ABA is glued to.
velmora_cli_case(full_trace          ARGS -l2 -w3 -ifull-abababa.seq -oout.txt -c1 -k2 -g -d
                 FIXTURES full-abababa.seq)

# AA's prefix key is its own suffix key: it is glued to itself, on both sides.
velmora_cli_case(full_self_combination ARGS -l2 -w2 -ifull-aaaa.seq -oout.txt -c1 -k2
                 FIXTURES full-aaaa.seq)

# -q2 hides ABA (3) unregistered, so BA and A.A, which ABA would cover, are still pushed and
# expanded (their traces follow ABA's); only ABABA (2) is written.
velmora_cli_case(full_max_support_hides
                 ARGS -l2 -w3 -ifull-abababa.seq -oout.txt -c1 -k2 -q2 -g -d
                 FIXTURES full-abababa.seq)

# -v: ABA keeps both sequences of BA but loses an occurrence, so BA is not kicked out and is
# reported; the traces show sequence counts, the kick-out of AB its 3 occurrences.
velmora_cli_case(full_by_sequences   ARGS -l2 -w3 -ifull-bababa.seq -oout.txt -c1 -k2 -v -g -d
                 FIXTURES full-bababa.seq)

# MinSupport 0: a combination without an occurrence is never glued, so the run ends.
velmora_cli_case(full_min_support_zero ARGS -l2 -w2 -ifull-aaaa.seq -oout.txt -c1 -k0
                 FIXTURES full-aaaa.seq)

# Bracket mode: IK, reported first, covers I[KRH], [ILMV]K and [ILMV][KRH] (same signature).
velmora_cli_case(full_brackets_covered
                 ARGS -l2 -w2 -ifull-ik.seq -oout.txt -c1 -k2 -baa-classes.txt
                 FIXTURES full-ik.seq aa-classes.txt)

# Nested classes: [AB]X, reported first, covers [ABC]X (same signature), class within class.
velmora_cli_case(full_brackets_nested
                 ARGS -l2 -w2 -ifull-nested.seq -oout.txt -c1 -k2 -bnested-classes.txt -p
                 FIXTURES full-nested.seq nested-classes.txt)

# Limits. A pushed pattern's string comes from the arena: -m0 fails at the first push and at
# nothing else. The matches of one gluing have no limit of their own: 45,000 and more are kept.
velmora_cli_case(full_arena_zero_push    ARGS -l2 -w2 -ifull-aaaa.seq -oout.txt -c1 -k2 -m0
                 FIXTURES full-aaaa.seq)
velmora_cli_case(full_arena_zero_no_push ARGS -l2 -w2 -ifull-ik.seq -oout.txt -c1 -k2 -m0
                 FIXTURES full-ik.seq)
velmora_cli_case(full_matches_44999
                 ARGS -l2 -w2 -iconvolve-44999-matches.seq -oout.txt -c1 -k44999
                 FIXTURES convolve-44999-matches.seq)
velmora_cli_case(full_matches_45000
                 ARGS -l2 -w2 -iconvolve-45000-matches.seq -oout.txt -c1 -k44999
                 FIXTURES convolve-45000-matches.seq)
# AAAA (45,001) glued to itself matches 45,000 times and AAAAA is reported; AAAAAA (44,999)
# falls short of -k.
velmora_cli_case(full_matches_word_45004 ARGS -l4 -w4 -iword.seq -oout.txt -c3 -k45000
                 WORD 45004)

# Larger runs whose every pattern line is pinned: the support bound that refuses a pair before
# its merge, by sequences (-v) and by occurrences, and the index of reported strings that the
# containment test looks up, with classes. globins-small.seq is examples/globins-small.fa.
velmora_cli_case(full_globins_by_sequences
                 ARGS -l4 -w10 -c3 -v -k25 -p -iglobins-small.seq -oout.txt
                 FIXTURES globins-small.seq)
velmora_cli_case(full_globins_classes_by_sequences
                 ARGS -l4 -w10 -c3 -v -k36 -baa-classes.txt -iglobins-small.seq -oout.txt
                 FIXTURES globins-small.seq aa-classes.txt)
velmora_cli_case(full_globins_classes_by_occurrences
                 ARGS -l4 -w8 -c3 -k40 -baa-classes.txt -iglobins-small.seq -oout.txt
                 FIXTURES globins-small.seq aa-classes.txt)

# -r: a pattern keeps only some of its occurrences, so a reported string may contain it at any
# shift; the containment test then filters the strings by their kinds of symbols and pairs.
velmora_cli_case(full_globins_overlaps_removed
                 ARGS -l4 -w10 -c3 -v -k40 -r -iglobins-small.seq -oout.txt
                 FIXTURES globins-small.seq)
velmora_cli_case(full_globins_classes_overlaps_removed
                 ARGS -l4 -w10 -c3 -v -k40 -r -baa-classes.txt -iglobins-small.seq -oout.txt
                 FIXTURES globins-small.seq aa-classes.txt)

# From 1,024 elementary patterns on, where most pairs are refused, threads judge the pairs
# ahead: the expansion then merges none itself, and takes the combinations the threads kept.
# The 2- and 7-thread runs must still report what one thread does. fly-ten.seq is the first
# 600 bases of the first ten sequences of the shared fly-upstream-dna.txt.
velmora_cli_case(full_judged_ahead   ARGS -l4 -w6 -c3 -v -k9 -ifly-ten.seq -oout.txt
                 FIXTURES fly-ten.seq)

# An input whose first word begins with '>' or '@' is most likely FASTA or FASTQ given as is:
# one warning line on stderr names tidyseq; the run, read as words in threes, is unchanged.
# A '>' further on is just a character of some word, and a first record ID LENGTH SEQUENCE
# whose LENGTH is right is velmora's own format (the bundled example's identifiers begin with
# '>'): no warning.
velmora_cli_case(input_looks_like_fasta ARGS -l3 -w4 -igiven-fasta.fa -oout.txt -c2 -k2
                 FIXTURES given-fasta.fa)
velmora_cli_case(input_looks_like_fastq ARGS -l3 -w4 -igiven-fastq.fq -oout.txt -c2 -k2 -s
                 FIXTURES given-fastq.fq)
velmora_cli_case(input_mark_later       ARGS -l3 -w4 -imark-later.seq -oout.txt -c2 -k2
                 FIXTURES mark-later.seq)
velmora_cli_case(input_marked_ids       ARGS -l3 -w4 -imarked-ids.seq -oout.txt -c2 -k2
                 FIXTURES marked-ids.seq)
