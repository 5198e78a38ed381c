# The cases of velmora-report. Fixtures: tiny.seq (9 Caudal sequences) and velmora's runs of it:
# v-p (-v -p), v (-v, no pairs), occ-p (by occurrences, -p), b (-v with classes, no pairs),
# r (-v -r, no pairs), each with its console log; other.seq is tiny.seq with every sequence
# shifted by one.

# Command line
report_case(help                ARGS -h)
report_case(version             ARGS --version)
report_case(unknown_option      ARGS --bogus tiny.seq v-p.res)
report_case(one_file            ARGS tiny.seq)
report_case(top_not_a_number    ARGS --top x tiny.seq v-p.res)
report_case(min_evalue_negative ARGS --min-evalue -1 tiny.seq v-p.res)
report_case(value_missing       ARGS tiny.seq v-p.res --sites)

# Every output; the sites of the run without pairs equal those of the run with them.
report_case(all_outputs         ARGS --log v-p.log --sites sites.tsv --json report.json
                                     --html report.html tiny.seq v-p.res)
report_case(matched_sites       ARGS --log v.log --patterns patterns.tsv --sites sites.tsv
                                     tiny.seq v.res)
report_case(by_occurrences      ARGS --log occ-p.log --sites sites.tsv tiny.seq occ-p.res)
report_case(classes             ARGS --log b.log --json report.json tiny.seq b.res)
report_case(without_log         ARGS --patterns=- tiny.seq v-p.res)

# Filters
report_case(top                 ARGS --log v-p.log --top 3 --sites sites.tsv tiny.seq v-p.res)
report_case(min_evalue          ARGS --log v-p.log --min-evalue 1e-12 tiny.seq v-p.res)
report_case(families_only       ARGS --log v-p.log --families-only --top 2 tiny.seq v-p.res)
report_case(html_top            ARGS --log v-p.log --html page.html --html-top 1 tiny.seq v-p.res)

# Bad inputs: one line naming the file (and line), status 1, no file written.
report_case(no_header           ARGS --sites s.tsv tiny.seq bad-header.res)
report_case(empty_results       ARGS --sites s.tsv tiny.seq bad-empty.res)
report_case(odd_pairs           ARGS --sites s.tsv tiny.seq bad-odd-pairs.res)
report_case(support_not_number  ARGS --sites s.tsv tiny.seq bad-support.res)
report_case(pair_past_sequences ARGS --sites s.tsv tiny.seq bad-pair-sequence.res)
report_case(pair_past_end       ARGS --sites s.tsv tiny.seq bad-pair-end.res)
report_case(pair_not_matching   ARGS --sites s.tsv tiny.seq bad-pair-match.res)
report_case(pairs_not_support   ARGS --sites s.tsv tiny.seq bad-pair-count.res)
report_case(other_sequences     ARGS --log v-p.log --json r.json other.seq v-p.res)
report_case(other_sequences_matched ARGS --log v.log --json r.json other.seq v.res)
report_case(fasta               ARGS --sites s.tsv bad.fa v-p.res)
report_case(bad_record          ARGS --sites s.tsv bad-record.seq v-p.res)
report_case(log_without_echo    ARGS --log bad.log --sites s.tsv tiny.seq v-p.res)
report_case(missing_sequences   ARGS --sites s.tsv none.seq v-p.res)
report_case(output_is_input     ARGS --sites tiny.seq tiny.seq v-p.res)
report_case(output_dir_missing  ARGS --sites s.tsv --json no/such/dir.json tiny.seq v-p.res)

# An identifier that would end the page's script element, or open a comment, if written as is.
report_case(html_escapes        ARGS --html page.html script-id.seq script-id.res)

# A run with -r but without -p: the sites are every match, which the report says on stderr.
report_case(removed_overlaps_matched ARGS --log r.log --sites sites.tsv tiny.seq r.res)
