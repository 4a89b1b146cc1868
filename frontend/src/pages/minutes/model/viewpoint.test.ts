import { describe, expect, it } from 'vitest';
import { readViewpointTree, viewpointMarkdown } from './viewpoint';

const kLabels = { speaker: 'Speaker', evidence: 'Source', conclusion: 'Section conclusion' };

const kTree = {
  sections: [
    {
      title: 'Launch #1',
      tone: 'amber',
      nodes: [
        { id: 'n1', kind: 'point', title: 'Date', status: 'consensus', claim: { text: 'May', speakers: ['Ana', 'Bo'], evidence: [{ segment_sequences: [3, '4'] }, { segment_sequences: ['9'] }] } },
        { kind: 'list', title: 'Risks', items: [{ text: 'Late\nCostly' }, 'Plain text claim'] },
        { kind: 'columns', title: 'Sides', columns: [{ title: 'For', items: [{ text: 'Fast', speakers: ['Ana'] }] }] },
        { kind: 'table', title: 'Owners', columns: ['Task', 'Who'], rows: [{ cells: ['a|b', 'Lin'], speakers: ['Lin'], evidence: [{ segment_sequences: [1] }] }] },
        { kind: 'mystery', title: 'Odd', claim: { text: 'Kept as a point' } },
      ],
      conclusion: { text: 'Go', evidence: [{ segment_sequences: [7] }] },
    },
    'not a section',
    { nodes: 'none' },
  ],
};

describe('viewpoint tree', () => {
  it('reads the sections tolerantly, with defaults for what is missing', () => {
    const [first, second] = readViewpointTree(kTree);
    expect(readViewpointTree(kTree)).toHaveLength(2);
    expect(first.nodes.map((n) => [n.kind, n.status])).toEqual([
      ['point', 'consensus'], ['list', 'context'], ['columns', 'context'], ['table', 'context'], ['point', 'context'],
    ]);
    expect(first.nodes[0].claim).toEqual({ text: 'May', speakers: ['Ana', 'Bo'], evidence: ['3', '4', '9'] });
    expect(first.conclusion).toMatchObject({ text: 'Go', status: 'unresolved', evidence: ['7'] });
    expect(second).toEqual({ id: '2', title: '', tone: 'neutral', nodes: [], conclusion: null });
    expect(readViewpointTree('nonsense')).toEqual([]);
  });

  it('writes Markdown with escaped titles, prefixed claim lines and escaped table cells', () => {
    expect(viewpointMarkdown(readViewpointTree({ sections: [kTree.sections[0]] }), kLabels)).toBe(
      [
        '## Launch \\#1',
        '',
        '### Date',
        'May',
        '',
        'Speaker: Ana、Bo · Source: 3, 4, 9',
        '',
        '### Risks',
        '- Late',
        '- Costly',
        '- Plain text claim',
        '',
        '### Sides',
        '',
        '#### For',
        '- Fast',
        '',
        'Speaker: Ana',
        '',
        '### Owners',
        '',
        '| Task | Who | Speaker | Source |',
        '| --- | --- | --- | --- |',
        '| a\\|b | Lin | Lin | 1 |',
        '',
        '### Odd',
        'Kept as a point',
        '',
        '### Section conclusion',
        'Go',
        '',
        'Source: 7',
      ].join('\n'),
    );
    expect(viewpointMarkdown([], kLabels)).toBe('');
  });
});
