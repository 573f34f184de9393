// The ten controls: for each parameter a slider (arrow keys move it by 0.01, Page Up and
// Page Down by 0.1) and a text field that shows the plug-ins' own display text and takes a
// typed value (Enter or leaving the field sets it; a text that names no value is refused).

const step = 0.01;
const pageStep = 0.1;

export class Controls {
  // container: where the rows go; quillon: the module's description; change(index, value):
  // called with each value a person sets.
  constructor(container, quillon, change) {
    this.quillon = quillon;
    this.rows = quillon.params.map((p) => this.row(container, p, change));
  }

  row(container, param, change) {
    const id = `param-${param.index}`;
    const row = document.createElement('div');
    row.className = 'control';
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = param.name;
    const slider = document.createElement('input');
    Object.assign(slider, { type: 'range', id, min: '0', max: '1', step: String(step) });
    const text = document.createElement('input');
    Object.assign(text, { type: 'text', id: `${id}-text`, size: 9, spellcheck: false });
    text.setAttribute('inputmode', 'decimal');
    text.setAttribute('aria-label', `${param.name} value`);
    const comment = document.createElement('p');
    comment.className = 'comment';
    comment.id = `${id}-comment`;
    comment.textContent = param.comment;
    slider.setAttribute('aria-describedby', comment.id);
    text.setAttribute('aria-describedby', comment.id);
    row.append(label, slider, text, comment);
    container.appendChild(row);

    slider.addEventListener('input', () => change(param.index, Number(slider.value)));
    slider.addEventListener('keydown', (event) => {
      const by = { PageUp: pageStep, PageDown: -pageStep }[event.key];
      if (by === undefined) return;
      event.preventDefault();
      change(param.index, Math.min(1, Math.max(0, Number(slider.value) + by)));
    });
    const typed = () => {
      const value = this.quillon.parse(param.index, text.value);
      if (value === null) {
        text.setAttribute('aria-invalid', 'true');
        return;
      }
      text.removeAttribute('aria-invalid');
      change(param.index, value);
    };
    text.addEventListener('change', typed);
    text.addEventListener('keydown', (event) => { if (event.key === 'Enter') typed(); });
    return { slider, text };
  }

  // Shows values (as the engine stores them) on every row.
  show(values) {
    values.forEach((value, i) => {
      const { slider, text } = this.rows[i];
      const display = this.quillon.display(i, value);
      slider.value = String(value);
      slider.setAttribute('aria-valuetext', display);
      if (document.activeElement !== text || text.getAttribute('aria-invalid') !== 'true') {
        text.value = display;
      }
    });
  }
}
